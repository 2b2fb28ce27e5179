/*
 * Keeps the user's current choices beside the data cache and carries out the operations that views
 * call. Most setters store a value and emit changed(), which the cache's signals also trigger,
 * while queries are computed anew from the cached lists and two built-in categories. Deletes,
 * moves and loading are coroutines; those that go on using members after an await first check a
 * QPointer, as the state may have been destroyed meanwhile. initAppData() and retryLoad() share
 * startData(), which loads, restores unsaved edits, seeds if needed and finally sets ready.
 */
#include "data/app_data_state.h"

#include "data/addresses.h"
#include "data/app_info.h"
#include "data/preferences.h"
#include "data/run_detached.h"
#include "data/seed.h"
#include "data/service_locator.h"
#include "data/translations.h"

#include <QPointer>
#include <QSet>

#include <algorithm>
#include <atomic>
#include <vector>

namespace brevane {

namespace {
// Counts up before returning, so the first key is 1 and no state gets the member's initial 0. The
// counter is atomic, so concurrent calls get different keys.
quint64 nextInstanceKey() {
    static std::atomic<quint64> counter{0};
    return ++counter;
}

// These categories are held by the state itself and not by the cache. The name goes through
// uiText() once, at construction.
std::shared_ptr<Category> builtInCategory(const QString &id, const QString &name) {
    auto category = std::make_shared<Category>();
    category->id = id;
    category->name = uiText(name);
    return category;
}

} // namespace

AppDataState::AppDataState(DataCacheOptions cacheOptions, AppDataStateHooks hooks, QObject *parent)
    : QObject(parent), m_cache(std::make_unique<DataCache>(std::move(cacheOptions))), m_hooks(std::move(hooks)),
      m_allNotesCategory(builtInCategory(kAllNotesCategoryId, kAllNotesCategoryName)),
      m_defaultCategory(builtInCategory(kDefaultCategoryId, kDefaultCategoryName)), m_instanceKey(nextInstanceKey()) {
    // Both cache signals are passed on as changed(), so a view needs a single connection for data
    // and connection state.
    connect(m_cache.get(), &DataCache::changed, this, &AppDataState::changed);
    connect(m_cache.get(), &DataCache::connectedChanged, this, &AppDataState::changed);
}

// ---- View state ----------------------------------------------------------------------------------

void AppDataState::setSearchKeyword(const QString &keyword) {
    m_searchKeyword = keyword;
    emit changed();
}

void AppDataState::setSelectedCategory(const QString &categoryId) {
    m_selectedCategory = categoryId;
    emit changed();
}

void AppDataState::setEditorMode(int mode) {
    m_editorMode = mode;
    emit changed();
}

void AppDataState::setNarrowList(bool narrow) {
    if (m_narrowList == narrow)
        return;
    m_narrowList = narrow;
    emit changed();
}

void AppDataState::setSelectionMode(bool batchMode) {
    // The selection is emptied on entering as well as on leaving batch mode, so ids from an
    // earlier round cannot slip into the next delete or move.
    m_selectedNoteIds.clear();
    m_batchMode = batchMode;
    emit changed();
}

void AppDataState::setSelectedNoteIds(const QStringList &ids) {
    m_selectedNoteIds = ids;
    emit changed();
}

// ---- Queries -------------------------------------------------------------------------------------

std::shared_ptr<Settings> AppDataState::settings() const {
    const auto &list = m_cache->cachedListOf<Settings>();
    return list.isEmpty() ? nullptr : list.first();
}

QList<std::shared_ptr<Category>> AppDataState::categoriesWithBuiltIns() const {
    QList<std::shared_ptr<Category>> all{m_allNotesCategory, m_defaultCategory};
    all.append(categories());
    return all;
}

QList<std::shared_ptr<Category>> AppDataState::childCategoriesOf(const QString &categoryId) const {
    QList<std::shared_ptr<Category>> children;
    for (const auto &category : categoriesWithBuiltIns())
        if (category->pid && *category->pid == categoryId)
            children.append(category);
    // A stable sort keeps categories with equal order in their cached sequence.
    std::stable_sort(children.begin(), children.end(), [](const auto &a, const auto &b) { return a->order < b->order; });
    return children;
}

std::shared_ptr<Category> AppDataState::findCategoryById(const QString &categoryId) const {
    for (const auto &category : categoriesWithBuiltIns())
        if (category->id == categoryId)
            return category;
    return nullptr;
}

// Appends the category's own matching notes, then descends into its children. Both sets are shared
// by the whole walk: one stops repeated categories, the other keeps a note id from appearing
// twice. For the all-notes category the first level already takes every match, and seenNotes
// filters what its children would add again.
void AppDataState::collectNotes(const QString &categoryId, QSet<QString> &visitedCategories, QSet<QString> &seenNotes,
                                QList<std::shared_ptr<Note>> &out) const {
    // A parent cycle in the category data must not recurse forever.
    if (visitedCategories.contains(categoryId))
        return;
    visitedCategories.insert(categoryId);
    // Only titles are searched, ignoring case and outer blanks: " Foo " finds "Food list". A
    // category without a match is still descended into, so matches deeper down are found.
    const QString keyword = m_searchKeyword.trimmed().toLower();
    for (const auto &note : notes()) {
        if (categoryId != kAllNotesCategoryId && note->category != categoryId)
            continue;
        if (!keyword.isEmpty() && !note->title.toLower().contains(keyword))
            continue;
        if (seenNotes.contains(note->id))
            continue;
        seenNotes.insert(note->id);
        out.append(note);
    }
    for (const auto &child : childCategoriesOf(categoryId))
        collectNotes(child->id, visitedCategories, seenNotes, out);
}

QList<std::shared_ptr<Note>> AppDataState::notesOfCategory(const QString &categoryId, bool sorted) const {
    QSet<QString> visited;
    QSet<QString> seen;
    QList<std::shared_ptr<Note>> list;
    collectNotes(categoryId, visited, seen, list);
    // Titles sort ascending by character code, so "Z" comes before "a"; both dates sort newest
    // first. With no settings or another order type, the collected order stays.
    if (sorted) {
        const auto current = settings();
        const QString orderType = current ? current->orderType : QString();
        if (orderType == QLatin1String("title"))
            std::stable_sort(list.begin(), list.end(), [](const auto &a, const auto &b) { return a->title < b->title; });
        else if (orderType == QLatin1String("createdAt"))
            std::stable_sort(list.begin(), list.end(), [](const auto &a, const auto &b) { return a->createdAt > b->createdAt; });
        else if (orderType == QLatin1String("updatedAt"))
            std::stable_sort(list.begin(), list.end(), [](const auto &a, const auto &b) { return a->updatedAt > b->updatedAt; });
    }
    // Has to run after the sort, and stably, so that each half keeps its order: A, B, C, D with B
    // and D pinned becomes B, D, A, C.
    std::stable_partition(list.begin(), list.end(), [](const auto &note) { return note->onTop; });
    return list;
}

// ---- Saves ---------------------------------------------------------------------------------------

void AppDataState::saveNote(const std::shared_ptr<Note> &note) { m_cache->saveItem(note); }

QCoro::Task<std::shared_ptr<Note>> AppDataState::loadNote(QString noteId) {
    return m_cache->loadItem<Note>(std::move(noteId));
}

void AppDataState::saveCategory(const std::shared_ptr<Category> &category) { m_cache->saveItem(category); }

QCoro::Task<bool> AppDataState::saveCategories(QList<std::shared_ptr<Category>> list) {
    return m_cache->saveItems(std::move(list));
}

void AppDataState::saveSettings(const std::shared_ptr<Settings> &value) { m_cache->saveItem(value); }

void AppDataState::addCategory(const std::shared_ptr<Category> &category) {
    // The category itself is left out of the search, so adding it again does not raise its order
    // by its own value. If the highest other order is 4 it gets 5; with none above 0 it gets 1.
    int highest = 0;
    for (const auto &c : categoriesWithBuiltIns())
        if (c != category)
            highest = std::max(highest, c->order);
    category->order = highest + 1;
    m_cache->saveItem(category);
}

// The fields are written straight into the shared record before either branch saves it.
// addCategory() saves too, so each path saves once.
void AppDataState::saveCategoryFromDialog(const std::shared_ptr<Category> &category, const std::optional<QString> &parentId,
                                          const QString &name, std::int64_t color, bool isNew) {
    category->pid = parentId;
    category->name = name;
    category->color = color;
    if (isNew)
        addCategory(category);
    else
        saveCategory(category);
}

void AppDataState::setNoteAttachments(const std::shared_ptr<Note> &note, const QStringList &attachments) {
    note->attachments = attachments;
    saveNote(note);
}

// ---- Note and category operations ----------------------------------------------------------------

std::shared_ptr<Note> AppDataState::createNote() {
    auto note = std::make_shared<Note>(uiText(QStringLiteral("未命名")));
    // The note is handed to the cache before the route opens, because the route receives only its
    // id.
    addNoteToCategory(note);
    if (m_hooks.navigate)
        m_hooks.navigate(QStringLiteral("/note"), QVariantMap{{QStringLiteral("id"), note->id},
                                                              {QStringLiteral("animate"), false}});
    return note;
}

void AppDataState::addNoteToCategory(const std::shared_ptr<Note> &note) {
    note->category = m_selectedCategory == kAllNotesCategoryId ? kDefaultCategoryId : m_selectedCategory;
    m_cache->saveItem(note);
}

QCoro::Task<bool> AppDataState::deleteNote(std::shared_ptr<Note> note) {
    QPointer<AppDataState> self(this);
    // Copied now, since the note pointer is moved into the delete call and the id is needed
    // afterwards for the attachments.
    const QString noteId = note->id;
    const bool deleted = co_await m_cache->deleteItem(std::move(note));
    if (!self)
        co_return deleted;
    // The attachments stay when the note itself could not be deleted.
    if (deleted && m_hooks.removeAttachments) {
        // Calls a local copy, which lives in the coroutine frame, so the function object survives
        // even if this state is destroyed during the await.
        auto remove = m_hooks.removeAttachments;
        co_await remove(noteId);
    }
    co_return deleted;
}

QCoro::Task<void> AppDataState::deleteCategory(std::shared_ptr<Category> category) {
    // Each call starts with an empty visited set, shared by the whole tree below.
    co_await deleteCategoryTree(std::move(category), std::make_shared<QSet<QString>>());
}

// Deletes one level and starts a detached task for each child, so awaiting it does not wait for
// the sub-categories or for the category's own record, only for the notes filed directly under it.
// The visited set is held by shared pointer because those detached tasks can outlast this frame,
// and it ends the walk on a parent cycle.
QCoro::Task<void> AppDataState::deleteCategoryTree(std::shared_ptr<Category> category,
                                                   std::shared_ptr<QSet<QString>> visited) {
    QPointer<AppDataState> self(this);
    if (visited->contains(category->id))
        co_return;
    visited->insert(category->id);
    // Moves the view off the category before it disappears, so the list does not stay on an id
    // that no longer exists.
    if (m_selectedCategory == category->id)
        setSelectedCategory(kAllNotesCategoryId);
    // Loops over a list built for this call, so deletions that change the cache cannot disturb the
    // iteration.
    for (const auto &child : categoriesWithBuiltIns())
        if (child->pid && *child->pid == category->id)
            runDetached(deleteCategoryTree(child, visited));
    if (!self)
        co_return;
    std::vector<QCoro::Task<bool>> deletions;
    // A copy for the same reason: starting a deletion may change the cached list while the loop is
    // still running.
    const auto all = notes();
    for (const auto &note : all)
        if (note->category == category->id)
            deletions.push_back(deleteNote(note));
    // QCoro tasks start as soon as they are created, so the deletions are already under way and
    // this only waits for each to end.
    for (auto &deletion : deletions)
        co_await std::move(deletion);
    if (!self)
        co_return;
    // State and category are passed as parameters, which the coroutine copies into its frame.
    // Captures would die with the temporary lambda at the end of this statement.
    runDetached([](QPointer<AppDataState> state, std::shared_ptr<Category> c) -> QCoro::Task<void> {
        if (state)
            co_await state->cache().deleteItem(std::move(c));
    }(self, std::move(category)));
}

// Works on the list as filtered by the search keyword, so "all" means the notes shown. With three
// shown, two selected ids become three, and three become none.
void AppDataState::toggleSelectAll() {
    const auto list = notesOfCategory(m_selectedCategory, true);
    if (m_selectedNoteIds.size() == list.size()) {
        setSelectedNoteIds({});
        return;
    }
    QStringList ids;
    for (const auto &note : list)
        ids.append(note->id);
    setSelectedNoteIds(ids);
}

QCoro::Task<void> AppDataState::deleteSelectedNotes() {
    QPointer<AppDataState> self(this);
    // The loop below runs over a copy of the ids, because a deletion starts at once and may lead
    // to a changed selection.
    std::vector<QCoro::Task<bool>> deletions;
    // Ids whose note went away meanwhile (deleted elsewhere) are skipped.
    for (const QString &id : QStringList(m_selectedNoteIds))
        if (const auto note = findNote(id))
            deletions.push_back(deleteNote(note));
    for (auto &deletion : deletions)
        co_await std::move(deletion);
    if (self)
        setSelectionMode(false);
}

QCoro::Task<bool> AppDataState::moveSelectedNotes(QString categoryId) {
    QPointer<AppDataState> self(this);
    QList<std::shared_ptr<Note>> moved;
    // Nothing is awaited inside this loop, so the member can be walked directly. The cached
    // records change category at once, before the save has succeeded.
    for (const QString &id : std::as_const(m_selectedNoteIds)) {
        if (const auto note = findNote(id)) {
            note->category = categoryId;
            moved.append(note);
        }
    }
    // Stays true when none of the selected notes is cached any more, as there is nothing to save.
    // Batch mode ends below whatever the result is.
    bool ok = true;
    if (!moved.isEmpty())
        ok = co_await m_cache->saveItems(std::move(moved));
    if (self)
        setSelectionMode(false);
    co_return ok;
}

bool AppDataState::saveViewRatio(double ratio) {
    // The ratio applies in memory even if storing the preference fails; the return value reports
    // only the storing. changed() is not emitted.
    m_viewRatio = ratio;
    return savePreference(kViewRatioPreference, ratio);
}

// In local mode the hook is skipped but the restart is still requested. After the await only the
// parameter is used, so this state may be gone by then.
QCoro::Task<void> AppDataState::disconnectRemote(std::function<void(const QString &address)> restartApp) {
    if (isRemoteMode()) {
        if (const auto hooks = ServiceLocator::instance().findService<PlatformHooks>())
            co_await hooks->serviceHook();
    }
    if (restartApp)
        restartApp(localBaseAddress());
}

// ---- Start ---------------------------------------------------------------------------------------

QCoro::Task<void> AppDataState::initAppData() {
    if (m_initStarted)
        co_return;
    // Set before the await, so a second call during the load returns instead of loading twice.
    // Such a caller must look at ready(), as its own return does not mean the data is there.
    m_initStarted = true;
    co_await startData();
}

QCoro::Task<void> AppDataState::retryLoad() {
    if (!m_loadFailed || m_loading)
        co_return;
    co_await startData();
}

QCoro::Task<void> AppDataState::startData() {
    QPointer<AppDataState> self(this);
    m_loading = true;
    // On a retry the old failure is withdrawn first and announced, so views can stop showing it
    // while the load runs.
    if (m_loadFailed) {
        m_loadFailed = false;
        emit changed();
    }
    co_await m_cache->loadAllData();
    if (!self)
        co_return;
    m_loading = false;
    // Applies to the local store only: in remote mode the start goes on to ready even after a
    // failed load.
    if (!isRemoteMode() && !m_cache->lastReloadSucceeded()) {
        // Nothing is shown or written over a store that could not be read.
        m_loadFailed = true;
        emit changed();
        co_return;
    }
    // Edits that could not be saved before the last end go back first.
    if (!isRemoteMode()) {
        co_await m_cache->restoreRecoveredSaves();
        if (!self)
            co_return;
    }
    // Seed only a local store that answered and holds no settings row; never a remote one. An
    // unreadable settings row stays as it is and the defaults stand in for it, unsaved.
    if (!isRemoteMode() && m_cache->cachedListOf<Settings>().isEmpty()) {
        // Skipped rows count as content: with nothing cached but two unreadable notes the store is
        // not empty, so it gets a settings record and no welcome note.
        const auto holds = [this](const QString &store, qsizetype cached) {
            return cached > 0 || m_cache->skippedInLastLoad(store) > 0;
        };
        // The cached count is passed as 0 because the enclosing condition has just found no
        // settings; only a skipped row can make this true.
        if (holds(RecordTraits<Settings>::storeName(), 0)) {
            m_cache->standInForSettings(defaultSettings());
        } else if (holds(RecordTraits<Category>::storeName(), categories().size()) ||
                   holds(RecordTraits<Note>::storeName(), notes().size())) {
            seedDefaultSettings();
        } else {
            co_await seedDefaults();
            if (!self)
                co_return;
        }
    }
    m_viewRatio = readPreference(kViewRatioPreference, std::optional<double>());
    // Set before the hook and the signal, so that whatever they trigger already sees a ready state
    // with its split ratio.
    m_ready = true;
    if (!isRemoteMode() && m_hooks.localStoreLoaded)
        m_hooks.localStoreLoaded();
    emit changed();
}

// The settings record is saved last because its absence is what makes startData() seed. If only
// categories or the note were stored, the next start adds just the settings and does not repeat
// the rest.
QCoro::Task<void> AppDataState::seedDefaults() {
    for (const auto &[name, order] : seedCategories()) {
        auto category = std::make_shared<Category>();
        category->name = name;
        category->order = order;
        saveCategory(category);
    }
    auto welcome = std::make_shared<Note>(kWelcomeNoteTitle);
    welcome->content = welcomeNoteContent();
    welcome->onTop = true;
    welcome->category = kDefaultCategoryId;
    saveNote(welcome);

    seedDefaultSettings();
    // Nothing is awaited in this body, so this statement is what makes it a coroutine. The saves
    // are only started here, not waited for.
    co_return;
}

std::shared_ptr<Settings> AppDataState::defaultSettings() {
    auto settings = std::make_shared<Settings>();
    settings->initialized = true;
    // Every call generates a password, so two results are not interchangeable; use one record for
    // both showing and saving.
    settings->serverPassword = generateServerPassword();
    return settings;
}

void AppDataState::seedDefaultSettings() { saveSettings(defaultSettings()); }

} // namespace brevane
