// The views of later parts that the list and the note page embed through their seams.
#include "workspace_test_support.h"

#include "ui/kit/action_buttons.h"
#include "ui/kit/toast.h"
#include "workspace/note_list_header.h"
#include "workspace/note_page.h"
#include "workspace/workspace_seams.h"

#include <QLabel>

using namespace brevane;
using namespace brevane::wstest;

namespace {

/// Restores the stand-ins after a test.
struct SeamsGuard {
    ~SeamsGuard() { setWorkspaceSeams({}); }
};

QVariantMap routeFor(const QString &id) { return {{QStringLiteral("id"), id}}; }

} // namespace

TEST(WorkspaceSeams, NotePageEmbedsDropdownStripAndAttachmentMenu) {
    SeamsGuard guard;
    StateRig r;
    r.category("w1", "工作", std::nullopt, 1);
    r.note("n1", "周报", "w1");
    QStringList calls;
    std::function<void(const QString &)> picked;
    WorkspaceSeams seams;
    // The pick callback is kept so that the test can choose a category itself, without any
    // dropdown on screen.
    seams.categoryDropdown = [&](AppDataState &, const QString &categoryId, std::function<void(const QString &)> onPick) {
        calls.append("dropdown:" + categoryId);
        picked = onPick;
        return new QLabel(QStringLiteral("chip"));
    };
    seams.attachmentStrip = [&](AppDataState &, const QString &noteId) {
        calls.append("strip:" + noteId);
        auto *strip = new QLabel(QStringLiteral("strip"));
        strip->setObjectName(QStringLiteral("strip"));
        return strip;
    };
    seams.addAttachment = [&](QWidget *, AppDataState &, const QString &noteId) { calls.append("upload:" + noteId); };
    seams.showAttachmentPanel = [&](QWidget *, AppDataState &, const QString &noteId) { calls.append("panel:" + noteId); };
    setWorkspaceSeams(seams);

    ShownWindow w(QSize(900, 700));
    auto *page = w.place(new NotePage(routeFor("n1"), r.state.get()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->shows() == NotePage::Shows::Note; }, 2000));
    // The dropdown is given the note's category id, the strip the id of the note.
    EXPECT_TRUE(calls.contains("dropdown:w1"));
    EXPECT_TRUE(calls.contains("strip:n1"));
    EXPECT_NE(page->findChild<QLabel *>(QStringLiteral("strip")), nullptr);

    ASSERT_TRUE(page->attachmentMenu()->isVisible());
    ASSERT_EQ(page->attachmentMenu()->items().size(), 2);
    EXPECT_EQ(page->attachmentMenu()->items().at(0).label, QStringLiteral("上传附件"));
    EXPECT_EQ(page->attachmentMenu()->items().at(1).label, QStringLiteral("附件管理"));
    // The positions matter: item 0 starts the upload and item 1 opens the panel, both for the note
    // on the page.
    page->attachmentMenu()->items().at(0).onTap();
    page->attachmentMenu()->items().at(1).onTap();
    EXPECT_TRUE(calls.contains("upload:n1"));
    EXPECT_TRUE(calls.contains("panel:n1"));

    // A picked category files the note and rebuilds the chip for it.
    ASSERT_TRUE(picked);
    picked(kDefaultCategoryId);
    EXPECT_EQ(r.state->findNote("n1")->category, kDefaultCategoryId);
    // The note is filed at once, but the chip is rebuilt on a later event loop turn; "dropdown:0"
    // is the call for the default category, whose id is "0".
    settle();
    EXPECT_TRUE(calls.contains("dropdown:0"));
    // The write to the store comes after the save delay, so it has to be waited for.
    EXPECT_TRUE(QTest::qWaitFor([&] { return r.store->count("note/put") == 1; }, 2000));
}

TEST(WorkspaceSeams, ConnectScreenServiceButtonAndPicker) {
    SeamsGuard guard;
    StateRig r;
    ShownWindow w;
    // Without the connect screen the entry does nothing.
    {
        // The menu has both a unique_ptr and a parent. It is destroyed at the end of this block,
        // before the window, and thereby leaves the parent's child list, so it is not deleted
        // twice.
        std::unique_ptr<ActionMenuButton> menu(noteListMenu(*r.state));
        menu->setParent(w.window.get());
        menu->items().at(0).onTap();
        QTest::qWait(50); // a toast would have been queued by now
        for (ToastLayer *layer : toastLayers(w.window.get()))
            EXPECT_TRUE(layer->texts().isEmpty());
    }
    int connects = 0;
    WorkspaceSeams seams;
    seams.showConnectScreen = [&](QWidget *) { ++connects; };
    seams.serviceButton = [](AppDataState &) {
        auto *button = new QLabel(QStringLiteral("service"));
        button->setObjectName(QStringLiteral("service"));
        return button;
    };
    // This coroutine lambda captures nothing: captures live in the closure, not in the coroutine
    // frame, and could be gone when the task resumes.
    seams.pickCategory = [](QWidget *, AppDataState &) -> QCoro::Task<std::optional<QString>> {
        co_return QStringLiteral("picked");
    };
    setWorkspaceSeams(seams);
    std::unique_ptr<ActionMenuButton> menu(noteListMenu(*r.state));
    menu->items().at(0).onTap();
    EXPECT_EQ(connects, 1);
    // The header is created after the seams are set, so it can pick up the service button.
    auto *header = w.place(new NoteListHeader(*r.state));
    EXPECT_NE(header->findChild<QLabel *>(QStringLiteral("service")), nullptr);
    EXPECT_EQ(QCoro::waitFor(pickCategory(header, *r.state)), std::optional<QString>(QStringLiteral("picked")));
}
