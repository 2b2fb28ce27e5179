#pragma once

#include "data/data_cache.h"
#include "data/records.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace brevane {

/// What the data state asks of the layers above it.
struct AppDataStateHooks {
    /// Opens a route on the content navigator (the shell's navigateTo).
    std::function<void(const QString &route, const QVariantMap &arguments)> navigate;
    /// Removes a note's attachment folder (the attachment service); may be empty.
    std::function<QCoro::Task<void>(QString noteId)> removeAttachments;
    /// Runs once the local store has loaded (at start and after every restart); may be empty.
    std::function<void()> localStoreLoaded;
};

/// The observable state at the root of the view tree: the data cache, the user's current choices and
/// the operations views call. Views read it and rebuild on changed().
class AppDataState : public QObject {
    Q_OBJECT
public:
    AppDataState(DataCacheOptions cacheOptions, AppDataStateHooks hooks = {}, QObject *parent = nullptr);

    DataCache &cache() { return *m_cache; }
    const DataCache &cache() const { return *m_cache; }

    // ---- View state ----
    /// True once initAppData() has finished.
    bool ready() const { return m_ready; }
    /// True when the first load of a local store failed; retryLoad() runs it again.
    bool loadFailed() const { return m_loadFailed; }
    /// The failure of that load.
    DataCache::LoadFailure loadFailure() const { return m_cache->lastLoadFailure(); }
    bool batchMode() const { return m_batchMode; }
    const QStringList &selectedNoteIds() const { return m_selectedNoteIds; }
    const QString &searchKeyword() const { return m_searchKeyword; }
    void setSearchKeyword(const QString &keyword);
    /// Id of the category whose notes the list shows ("-1" for all notes).
    const QString &selectedCategory() const { return m_selectedCategory; }
    void setSelectedCategory(const QString &categoryId);
    /// Whether the data source is reachable.
    bool connected() const { return m_cache->isConnected(); }
    /// The saved split ratio of the home layout, read at start.
    std::optional<double> viewRatio() const { return m_viewRatio; }
    int editorMode() const { return m_editorMode; }
    void setEditorMode(int mode);
    bool narrowList() const { return m_narrowList; }
    /// Signals only when the value changes.
    void setNarrowList(bool narrow);
    /// Identifies this state; the first page runs initAppData() once per key.
    quint64 instanceKey() const { return m_instanceKey; }

    /// Clears the selection, sets batch mode and notifies.
    void setSelectionMode(bool batchMode);
    /// Replaces the selection and notifies.
    void setSelectedNoteIds(const QStringList &ids);

    // ---- Queries ----
    const QList<std::shared_ptr<Note>> &notes() const { return m_cache->cachedListOf<Note>(); }
    const QList<std::shared_ptr<Category>> &categories() const { return m_cache->cachedListOf<Category>(); }
    /// The first Settings record, or null.
    std::shared_ptr<Settings> settings() const;
    /// The notes of a category and, recursively, of its sub-categories ("-1": every note), filtered by
    /// the search keyword; sorted by the settings' order when asked; pinned notes first.
    QList<std::shared_ptr<Note>> notesOfCategory(const QString &categoryId, bool sorted = false) const;
    /// The built-in "-1" and "0" categories followed by the cached ones.
    QList<std::shared_ptr<Category>> categoriesWithBuiltIns() const;
    /// Categories whose parent is the id, by order.
    QList<std::shared_ptr<Category>> childCategoriesOf(const QString &categoryId) const;
    /// A category of categoriesWithBuiltIns() by id, or null.
    std::shared_ptr<Category> findCategoryById(const QString &categoryId) const;
    /// The cached note with that id, or null.
    std::shared_ptr<Note> findNote(const QString &noteId) const { return m_cache->findCached<Note>(noteId); }

    // ---- Saves ----
    void saveNote(const std::shared_ptr<Note> &note);
    /// The cached note, fetched whole first when it is a list copy.
    QCoro::Task<std::shared_ptr<Note>> loadNote(QString noteId);
    void saveCategory(const std::shared_ptr<Category> &category);
    QCoro::Task<bool> saveCategories(QList<std::shared_ptr<Category>> categories);
    void saveSettings(const std::shared_ptr<Settings> &settings);
    /// Orders the category after every other (built-ins included) and saves it.
    void addCategory(const std::shared_ptr<Category> &category);
    /// The category dialog's confirm: copies parent, name and colour, then adds or saves the category.
    void saveCategoryFromDialog(const std::shared_ptr<Category> &category, const std::optional<QString> &parentId,
                                const QString &name, std::int64_t color, bool isNew);
    /// Replaces the note's attachment names and saves it.
    void setNoteAttachments(const std::shared_ptr<Note> &note, const QStringList &attachments);

    // ---- Note and category operations ----
    /// A new note "未命名" in the selected category, opened without animation.
    std::shared_ptr<Note> createNote();
    /// Files the note under the selected category ("0" when all notes are shown) and saves it.
    void addNoteToCategory(const std::shared_ptr<Note> &note);
    /// Deletes the note and, when that succeeded, its attachment folder.
    QCoro::Task<bool> deleteNote(std::shared_ptr<Note> note);
    /// Deletes the category, its sub-categories and all their notes.
    QCoro::Task<void> deleteCategory(std::shared_ptr<Category> category);
    /// Selects every note of the selected category, or none when all are selected.
    void toggleSelectAll();
    /// Deletes the selected notes still cached, then leaves batch mode.
    QCoro::Task<void> deleteSelectedNotes();
    /// Moves the selected notes still cached to the category, then leaves batch mode.
    QCoro::Task<bool> moveSelectedNotes(QString categoryId);
    /// Keeps the split ratio and stores it as the "viewRatio" preference.
    bool saveViewRatio(double ratio);
    /// Leaves remote mode: awaits the platform's service hook in remote mode, then asks restartApp for
    /// the local address (nothing when restartApp is empty).
    QCoro::Task<void> disconnectRemote(std::function<void(const QString &address)> restartApp);

    // ---- Start ----
    /// Loads every list and, after a successful local load without a settings record: seeds the
    /// first-run data into an empty store, only the settings record into a store that holds
    /// categories or notes, and nothing where the settings row is unreadable (unsaved defaults stand
    /// in for it). Then reads the split ratio and sets ready. Runs once per state; later calls return
    /// at once. When a local load fails, loadFailed() becomes true instead of ready.
    QCoro::Task<void> initAppData();
    /// After a failed first load: the same start again. Does nothing otherwise.
    QCoro::Task<void> retryLoad();
    /// The four categories, the welcome note and the settings record.
    QCoro::Task<void> seedDefaults();
    /// The settings record with every default, `initialized` true and a new service password.
    void seedDefaultSettings();
    /// That record, not saved.
    static std::shared_ptr<Settings> defaultSettings();

signals:
    /// Anything of the state or the cached data changed.
    void changed();

private:
    void collectNotes(const QString &categoryId, QSet<QString> &visitedCategories, QSet<QString> &seenNotes,
                      QList<std::shared_ptr<Note>> &out) const;
    QCoro::Task<void> startData();
    QCoro::Task<void> deleteCategoryTree(std::shared_ptr<Category> category, std::shared_ptr<QSet<QString>> visited);

    std::unique_ptr<DataCache> m_cache;
    AppDataStateHooks m_hooks;
    std::shared_ptr<Category> m_allNotesCategory;
    std::shared_ptr<Category> m_defaultCategory;
    bool m_ready = false;
    bool m_initStarted = false;
    bool m_loading = false;
    bool m_loadFailed = false;
    bool m_batchMode = false;
    QStringList m_selectedNoteIds;
    QString m_searchKeyword;
    QString m_selectedCategory = kAllNotesCategoryId;
    std::optional<double> m_viewRatio;
    int m_editorMode = 0;
    bool m_narrowList = true;
    quint64 m_instanceKey = 0;
};

} // namespace brevane
