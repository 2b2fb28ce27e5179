// The attachment service in local mode over a temporary data folder, and in remote mode against a
// real HTTP server on 127.0.0.1.
#include "attachment_test_support.h"
#include "workspace_test_support.h"

#include "data/api_client.h"
#include "data/app_exception.h"
#include "data/cipher.h"
#include "support/qhttp_fakes.h"
#include "ui/kit/toast.h"

#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponse>
#include <QJsonObject>

#include <QCoro/QCoroTask>

using namespace brevane;
using namespace brevane::wstest;

namespace {

using Names = QStringList;
using Files = QMap<QString, QByteArray>;

// Records every list that the service reports through its change callback. An empty record means
// that the callback never ran.
struct Changes {
    QList<Names> lists;
    AttachmentsChanged handler() {
        // The lambda keeps a pointer to this object, so a Changes must stay alive and in place
        // until the task that uses its handler has ended.
        return [this](QStringList names) -> QCoro::Task<void> {
            lists.append(names);
            // This statement makes the lambda a coroutine; without it the body could not produce
            // the Task that the callback type asks for.
            co_return;
        };
    }
};

} // namespace

TEST(AttachmentLocal, AddReplaceRemoveAndOpenAsATable) {
    AttachmentRig rig;
    ShownWindow w;
    enum class Op { Add, Remove, Open };
    struct Step {
        Op op;
        const char *name;
        QByteArray content;        // Add: the picked file's content
        // No value means that no question is expected. The runner then goes straight to waiting
        // for the task, and an unexpected dialog would keep that task from ending.
        std::optional<bool> answer; // the question asked on the way, and the answer given
        // Compared for Add steps only. Remove and Open do not report a list, so their rows leave
        // this empty.
        Names names;               // the list afterwards
        Files files;               // the note's folder afterwards
        bool launched = false;     // Open: the file went to the desktop
    };
    // Each step starts from the folder that the step before it left behind, so rows cannot be
    // reordered or dropped without changing the expectations after them.
    const Step steps[] = {
        {Op::Add, "a.txt", "one", std::nullopt, {"a.txt"}, {{"a.txt", "one"}}},
        {Op::Add, "b.png", "png", std::nullopt, {"a.txt", "b.png"}, {{"a.txt", "one"}, {"b.png", "png"}}},
        // A taken name asks; declining changes nothing.
        {Op::Add, "a.txt", "two", false, {"a.txt", "b.png"}, {{"a.txt", "one"}, {"b.png", "png"}}},
        // Replacing stores the new content and moves the name to the end.
        {Op::Add, "a.txt", "two", true, {"b.png", "a.txt"}, {{"a.txt", "two"}, {"b.png", "png"}}},
        // On a case-sensitive file system a name differing in case is another file.
        {Op::Add, "A.txt", "three", std::nullopt, {"b.png", "a.txt", "A.txt"},
         {{"A.txt", "three"}, {"a.txt", "two"}, {"b.png", "png"}}},
        {Op::Add, "tool.sh", "echo", std::nullopt, {"b.png", "a.txt", "A.txt", "tool.sh"},
         {{"A.txt", "three"}, {"a.txt", "two"}, {"b.png", "png"}, {"tool.sh", "echo"}}},
        {Op::Remove, "b.png", {}, std::nullopt, {}, {{"A.txt", "three"}, {"a.txt", "two"}, {"tool.sh", "echo"}}},
        {Op::Remove, "missing.txt", {}, std::nullopt, {}, {{"A.txt", "three"}, {"a.txt", "two"}, {"tool.sh", "echo"}}},
        {Op::Open, "a.txt", {}, std::nullopt, {}, {{"A.txt", "three"}, {"a.txt", "two"}, {"tool.sh", "echo"}}, true},
        // Programs and scripts ask first.
        {Op::Open, "tool.sh", {}, false, {}, {{"A.txt", "three"}, {"a.txt", "two"}, {"tool.sh", "echo"}}, false},
        {Op::Open, "tool.sh", {}, true, {}, {{"A.txt", "three"}, {"a.txt", "two"}, {"tool.sh", "echo"}}, true},
        // An empty name removes the note's whole folder.
        {Op::Remove, "", {}, std::nullopt, {}, {}},
    };
    // Carries the list from one Add to the next, as a note would. Removals do not update it, which
    // does no harm because all Add steps come before the first Remove.
    Names names;
    for (const Step &step : steps) {
        const QString name = QString::fromUtf8(step.name);
        SCOPED_TRACE(std::to_string(int(step.op)) + " " + step.name);
        Changes changes;
        std::vector<std::pair<int, int>> progress;
        // The rig collects launches over the whole test, so the list is emptied to let each step
        // see only its own.
        rig.launched.clear();
        std::shared_ptr<TaskRun> run;
        switch (step.op) {
        case Op::Add:
            rig.pick(name, step.content);
            // The callback writes to a local of this iteration, and the task is waited for before
            // the iteration ends.
            run = startTask(rig.service->addAttachment(names, w.window.get(), changes.handler(), QStringLiteral("n1"),
                                                       [&](int done, int total) { progress.push_back({done, total}); }));
            break;
        case Op::Remove:
            run = startTask(rig.service->removeAttachment(name, QStringLiteral("n1")));
            break;
        case Op::Open:
            run = startTask(rig.service->openAttachment(name, QStringLiteral("n1"), w.window.get()));
            break;
        }
        // The answer has to come while the task is suspended on its question. If the task ended
        // without asking, the message shows that through its done flag.
        if (step.answer) {
            ASSERT_TRUE(answerDialog(w.window.get(), *step.answer)) << "ended without asking: " << run->done;
        }
        ASSERT_TRUE(run->wait());
        EXPECT_FALSE(run->error);
        if (step.op == Op::Add) {
            // Without a question, or after a yes, the file is stored; only an explicit no leaves
            // it out. The third step answers false, so its handler must not be called and the list
            // stays {"a.txt", "b.png"}.
            const bool stored = step.answer.value_or(true);
            ASSERT_EQ(changes.lists.size(), stored ? 1 : 0);
            if (stored) {
                names = changes.lists.constFirst();
                // A small file reports twice, 0 of 100 at the start and 100 of 100 at the end.
                // Comparing the whole sequence also catches repeated or missing reports.
                EXPECT_EQ(progress, (std::vector<std::pair<int, int>>{{0, 100}, {100, 100}}));
            }
            EXPECT_EQ(names, step.names);
        }
        if (step.op == Op::Open) {
            // A local open passes the full path of the stored file, and a declined question passes
            // nothing at all.
            EXPECT_EQ(rig.launched, step.launched ? QStringList{rig.noteFolder("n1") + u'/' + name} : QStringList());
        }
        // Checked after every step, so declined, missing and open-only steps also prove that they
        // left the folder alone.
        EXPECT_EQ(rig.files("n1"), step.files);
    }
    EXPECT_FALSE(QFileInfo::exists(rig.noteFolder("n1")));
    // Removing with an empty name takes the note's folder only; the shared parent folder has to
    // survive it.
    EXPECT_TRUE(QFileInfo::exists(rig.root + QStringLiteral("/uploads")));
}

TEST(AttachmentLocal, UnsafeIdsAndNamesAreRefused) {
    AttachmentRig rig;
    // Another note's file that no refused request may touch.
    QDir().mkpath(rig.noteFolder("keep"));
    QFile keep(rig.noteFolder("keep") + QStringLiteral("/k.txt"));
    ASSERT_TRUE(keep.open(QIODevice::WriteOnly));
    keep.write("k");
    keep.close();
    for (const char *id : {"", ".", "..", "../keep", "a/b", "a\\b", "c:"}) {
        SCOPED_TRACE(id);
        const QString noteId = QString::fromUtf8(id);
        // The empty name is the dangerous case, since it removes a whole folder. With the id ".."
        // that folder would be the parent of "uploads", and with "../keep" it would be another
        // note's.
        EXPECT_TRUE(failsWithAppException(rig.service->removeAttachment(QString(), noteId)));
        EXPECT_TRUE(failsWithAppException(rig.service->uploadAttachment(noteId, fileEntryFromBytes("x.txt", "x"))));
        // A refused location is reported as an empty string and not as an exception, unlike the
        // two calls above.
        EXPECT_TRUE(rig.service->attachmentLocation(QStringLiteral("x.txt"), noteId).isEmpty());
    }
    // The empty string is absent from these names because it is a valid request: it stands for the
    // note's whole folder.
    for (const char *name : {".", "..", "../k.txt", "a/b.txt", "..\\k.txt"}) {
        SCOPED_TRACE(name);
        const QString fileName = QString::fromUtf8(name);
        EXPECT_TRUE(failsWithAppException(rig.service->removeAttachment(fileName, QStringLiteral("keep"))));
        // The entry itself has the harmless name "x" and the bad name comes as the separate
        // argument, so this proves that the overriding name is checked too.
        EXPECT_TRUE(failsWithAppException(rig.service->uploadAttachment(QStringLiteral("n1"), fileEntryFromBytes("x", "x"),
                                                                  fileName)));
        EXPECT_TRUE(rig.service->attachmentLocation(fileName, QStringLiteral("keep")).isEmpty());
    }
    EXPECT_EQ(rig.files("keep"), (Files{{"k.txt", "k"}}));
    EXPECT_EQ(QDir(rig.root).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"uploads"});
    // No "n1" folder may be left either: an upload has to be refused before its folder is created.
    EXPECT_EQ(QDir(rig.root + "/uploads").entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"keep"});
}

TEST(AttachmentLocal, DownloadsGetFreeNamesAndAToast) {
    AttachmentRig rig;
    ShownWindow w;
    QCoro::waitFor(rig.service->uploadAttachment(QStringLiteral("n1"), fileEntryFromBytes("photo.png", "PNG")));
    // The first download finds the name free and returns it unchanged. The second one below finds
    // "photo.png" taken and is stored as "photo_1.png".
    EXPECT_EQ(QCoro::waitFor(rig.service->downloadAttachment(QStringLiteral("photo.png"), QStringLiteral("n1"))),
              QStringLiteral("photo.png"));
    auto run = startTask(
        rig.service->downloadAttachmentWithToast(QStringLiteral("photo.png"), QStringLiteral("n1"), w.window.get()));
    ASSERT_TRUE(run->wait());
    EXPECT_FALSE(run->error);
    QFile copy(rig.dir.path() + QStringLiteral("/Downloads/photo_1.png"));
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), QByteArray("PNG"));
    // The toast comes up after the task has ended, so the wait checks for a layer and for a text
    // in it before anything reads the first element.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !toastLayers(w.window.get()).isEmpty() &&
                                             !toastLayers(w.window.get()).constFirst()->texts().isEmpty(); }, 2000));
    EXPECT_EQ(toastLayers(w.window.get()).constFirst()->texts(), QStringList{QStringLiteral("已保存到下载文件夹")});

    // A missing attachment: the failure toast, and the error goes on to the caller.
    auto missing = startTask(
        rig.service->downloadAttachmentWithToast(QStringLiteral("gone.png"), QStringLiteral("n1"), w.window.get()));
    ASSERT_TRUE(missing->wait());
    EXPECT_TRUE(missing->error);
    // The success toast is still showing, so the failure makes two texts. The newest comes first,
    // which is why constFirst below reads the failure.
    ASSERT_TRUE(QTest::qWaitFor([&] { return toastLayers(w.window.get()).constFirst()->texts().size() == 2; }, 2000));
    EXPECT_EQ(toastLayers(w.window.get()).constFirst()->texts().constFirst(), QStringLiteral("下载失败，请稍后重试"));
    // A failed download must not leave an empty or partial file behind.
    EXPECT_FALSE(QFileInfo::exists(rig.dir.path() + QStringLiteral("/Downloads/gone.png")));
}

TEST(AttachmentLocal, EditorInsertsStoreUnderANewIdOnly) {
    AttachmentRig rig;
    // The picks are answered in the order they are queued: the two files and then the cancellation
    // serve the three insert() calls below.
    rig.pick(QStringLiteral("photo.final.png"), "IMG");
    rig.pick(QStringLiteral("Makefile"), "all:");
    rig.cancelPick();
    const InsertFileHandler insert = rig.service->insertAttachmentFromEditor(QStringLiteral("n1"), nullptr);
    const std::optional<InsertedFile> photo = QCoro::waitFor(insert());
    ASSERT_TRUE(photo);
    EXPECT_EQ(photo->name, QStringLiteral("photo.final.png"));
    EXPECT_TRUE(photo->storedName.endsWith(QStringLiteral(".png")));
    // Only the last extension is kept: "photo.final.png" is stored as an id followed by ".png", so
    // there is a single dot.
    EXPECT_EQ(photo->storedName.count(u'.'), 1);
    const std::optional<InsertedFile> bare = QCoro::waitFor(insert());
    ASSERT_TRUE(bare);
    // A name without an extension must not gain a trailing dot.
    EXPECT_FALSE(bare->storedName.contains(u'.'));
    // The folder holds the two generated names and no others, so the original names are not used
    // on disk.
    EXPECT_EQ(rig.files("n1"), (Files{{photo->storedName, "IMG"}, {bare->storedName, "all:"}}));
    // A cancelled pick gives an empty optional and not an error.
    EXPECT_FALSE(QCoro::waitFor(insert()));
}

// ---- Remote mode ---------------------------------------------------------------------------------

namespace {

const QString kCode = QStringLiteral("c0de");

// The code is kept once from the header and once from the query, because an upload has to carry it
// in both places and each is checked separately.
struct SeenUpload {
    QByteArray headerCode;
    QString queryCode;
    QByteArray contentType;
    QByteArray body;
};

/// The parts of a one-part multipart body: its header lines and its content.
struct OnePart {
    QList<QByteArray> headers;
    QByteArray content;
};

// Takes the body apart by its exact framing: opening boundary line, headers, blank line, content,
// closing boundary. Any deviation gives nullopt. The boundary is read as the whole rest of the
// content type, so it has to be the last parameter and unquoted.
std::optional<OnePart> parseOnePart(const QByteArray &contentType, const QByteArray &body) {
    const QByteArray marker = "boundary=";
    const qsizetype at = contentType.indexOf(marker);
    if (!contentType.startsWith("multipart/form-data;") || at < 0)
        return std::nullopt;
    const QByteArray boundary = contentType.mid(at + marker.size());
    const QByteArray open = "--" + boundary + "\r\n";
    const QByteArray close = "\r\n--" + boundary + "--\r\n";
    if (!body.startsWith(open) || !body.endsWith(close))
        return std::nullopt;
    // Cuts off both boundary lines. For the boundary "X" the opening is 5 bytes and the closing is
    // 9, so 14 bytes go and the headers and content remain.
    const QByteArray inner = body.mid(open.size(), body.size() - open.size() - close.size());
    // The first blank line ends the headers. A later one belongs to the file's bytes and stays in
    // the content.
    const qsizetype split = inner.indexOf("\r\n\r\n");
    if (split < 0)
        return std::nullopt;
    OnePart part;
    // Splitting at the line feed leaves a carriage return on the lines, which the trimming below
    // removes.
    part.headers = inner.left(split).split('\n');
    for (QByteArray &line : part.headers)
        line = line.trimmed();
    part.content = inner.mid(split + 4);
    return part;
}

class UploadServer {
public:
    enum class Reply { Ok, AuthError, Refused };

    // The handlers capture this object, so it must not be moved. They record a request before
    // choosing the reply, which means that refused requests are in the lists too.
    UploadServer() {
        server.route(QStringLiteral("/file/upload"), QHttpServerRequest::Method::Post,
                     [this](const QHttpServerRequest &request) {
                         // The values are in the order of the fields of SeenUpload. Two neighbours
                         // are byte arrays, so a swap there would still compile.
                         uploads.append({request.value("auth_code"),
                                         request.query().queryItemValue(QStringLiteral("auth_code")),
                                         request.value("Content-Type"), request.body()});
                         return answer(request);
                     });
        server.route(QStringLiteral("/file/remove"), QHttpServerRequest::Method::Post,
                     [this](const QHttpServerRequest &request) {
                         // Removals arrive as encrypted JSON, unlike uploads, which are multipart
                         // bodies. They are decoded here so that tests can compare plain objects.
                         removals.append(readEncryptedJson(request, JsonKind::Object).toObject());
                         return answer(request);
                     });
        server.route(QStringLiteral("/uploads/<arg>/<arg>"), QHttpServerRequest::Method::Get,
                     [this](const QString &noteId, const QString &name, const QHttpServerRequest &request) {
                         gets.append(noteId + u'/' + name + u'?' + request.query().toString());
                         if (name == u"gone.bin")
                             return QHttpServerResponse(QHttpServerResponse::StatusCode::NotFound);
                         return QHttpServerResponse(QByteArray("application/octet-stream"), served);
                     });
        // Port 0 lets the system choose a free one, so that parallel runs do not collide. The port
        // really bound is kept, and 0 means that listening failed.
        port = server.listen(QHostAddress::LocalHost, 0);
    }

    QHttpServerResponse answer(const QHttpServerRequest &request) {
        switch (reply) {
        case Reply::Ok: return buildReply(request, true);
        case Reply::AuthError: return authErrorReply(request);
        case Reply::Refused: break;
        }
        // Only Refused gets here: a failure reply with a custom message, which the client must not
        // take for an authentication error.
        return buildReply(request, false, false, kReplyCustom, QStringLiteral("disk full"));
    }

    QString address() const { return QStringLiteral("http://127.0.0.1:%1").arg(port); }

    QHttpServer server;
    quint16 port = 0;
    Reply reply = Reply::Ok;
    QList<SeenUpload> uploads;
    QList<QJsonObject> removals;
    QStringList gets;
    QByteArray served;
};

// The server is a member declared before the client, so it is already listening when the
// constructor body asks for its address.
struct RemoteRig : AttachmentRig {
    UploadServer server;
    std::shared_ptr<ApiClient> client = std::make_shared<ApiClient>();

    RemoteRig() {
        // An EXPECT is used because the ASSERT macros return from the function with a value
        // expression that a constructor does not allow.
        EXPECT_NE(server.port, 0);
        setBaseAddress(server.address());
        client->setAuthCodeProvider([] { return kCode; });
        registerService<ApiClient>(client);
    }
    // The registration is cleared before the members are destroyed, so no later lookup finds a
    // client whose server has stopped.
    ~RemoteRig() { registerService<ApiClient>(nullptr); }
};

} // namespace

TEST(AttachmentRemote, ChunkedUploadRequestShape) {
    RemoteRig rig;
    // Two and a half chunks: requests of one, one and half a chunk.
    QByteArray bytes(kStreamChunkBytes * 5 / 2, Qt::Uninitialized);
    // The pattern repeats every 251 bytes instead of being constant, so content that is shifted or
    // cut wrongly shows up in the comparison at the end.
    for (qsizetype i = 0; i < bytes.size(); ++i)
        bytes[i] = char(i * 7 % 251);
    // The name has non-ASCII letters, a space and a "#", and the part header is expected to carry
    // it as plain UTF-8 without escaping.
    rig.pick(QStringLiteral("报告 #1.bin"), bytes);
    // The entry is taken straight out of the rig's queue, because uploadAttachment needs an entry
    // and does not ask the picker.
    FileEntry entry = std::move(*rig.picks.front());
    std::vector<int> progress;
    // The empty third argument means that no other name is given, so the upload uses the entry's
    // own.
    QCoro::waitFor(rig.service->uploadAttachment(QStringLiteral("n1"), entry, QString(),
                                                 [&](int done, int total) {
                                                     EXPECT_EQ(total, 100);
                                                     progress.push_back(done);
                                                 }));
    // A start report of 0 and then one for each request: 1 of 2.5 chunks is 40 %, 2 of 2.5 is 80
    // %, and the last half chunk makes 100 %.
    EXPECT_EQ(progress, (std::vector<int>{0, 40, 80, 100}));
    ASSERT_EQ(rig.server.uploads.size(), 3);
    QByteArray joined;
    const int percents[] = {40, 80, 100};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const SeenUpload &seen = rig.server.uploads.at(i);
        EXPECT_EQ(seen.headerCode, kCode.toUtf8());
        EXPECT_EQ(seen.queryCode, kCode);
        const std::optional<OnePart> part = parseOnePart(seen.contentType, seen.body);
        ASSERT_TRUE(part);
        // The list is compared whole, so the order and number of the header lines count as well.
        // The index starts at 0, and the progress is the share reached with this chunk included.
        EXPECT_EQ(part->headers, (QList<QByteArray>{"Content-Disposition: form-data; name=\"file\"",
                                                    "Content-Type: application/octet-stream",
                                                    "index: " + QByteArray::number(i), "path: n1",
                                                    "file: " + QStringLiteral("报告 #1.bin").toUtf8(),
                                                    "basePath: uploads",
                                                    "progress: " + QByteArray::number(percents[i])}));
        joined += part->content;
    }
    // Joining the parts in order of arrival has to restore the file, so no byte may be lost,
    // repeated or sent out of order.
    EXPECT_EQ(joined, bytes);
}

TEST(AttachmentRemote, EmptyFilesRefusalsRemovalsAndDownloads) {
    RemoteRig rig;
    ShownWindow w;
    // An empty file is one empty chunk at 100 %.
    rig.pick(QStringLiteral("empty.txt"), QByteArray());
    Changes changes;
    std::vector<int> progress;
    QCoro::waitFor(rig.service->addAttachment({}, w.window.get(), changes.handler(), QStringLiteral("n1"),
                                              [&](int done, int) { progress.push_back(done); }));
    ASSERT_EQ(rig.server.uploads.size(), 1);
    const std::optional<OnePart> empty = parseOnePart(rig.server.uploads[0].contentType, rig.server.uploads[0].body);
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->content.isEmpty());
    EXPECT_TRUE(empty->headers.contains("progress: 100"));
    // An empty file has no size to divide by, yet it must still report the same start and end as
    // any other.
    EXPECT_EQ(progress, (std::vector<int>{0, 100}));
    EXPECT_EQ(changes.lists, (QList<Names>{{"empty.txt"}}));

    // A refused upload is not recorded: "AuthError" goes on as such, other refusals as errors.
    for (const auto reply : {UploadServer::Reply::AuthError, UploadServer::Reply::Refused}) {
        rig.server.reply = reply;
        rig.pick(QStringLiteral("b.txt"), "b");
        // A fresh record for each refusal: it has to stay empty, since the list may change only
        // after the server has accepted the file.
        Changes refused;
        auto run = startTask(rig.service->addAttachment({"empty.txt"}, w.window.get(), refused.handler(),
                                                        QStringLiteral("n1")));
        ASSERT_TRUE(run->wait());
        ASSERT_TRUE(run->error);
        // The task keeps its exception and does not throw it from wait(), so it is rethrown here
        // to look at its type. Anything but an AppException escapes and fails the test.
        try {
            std::rethrow_exception(run->error);
        } catch (const AppException &error) {
            EXPECT_EQ(error.isAuthError(), reply == UploadServer::Reply::AuthError);
        }
        EXPECT_TRUE(refused.lists.isEmpty());
        // The server still gives the same reply, so the removal has to tell an authentication
        // error from other refusals just as the upload did.
        EXPECT_TRUE(failsWithAppException(rig.service->removeAttachment(QStringLiteral("b.txt"), QStringLiteral("n1")),
                                          reply == UploadServer::Reply::AuthError));
    }

    // A removal sends the encrypted object of the note, the name and the base folder.
    rig.server.reply = UploadServer::Reply::Ok;
    // The refused removals above were recorded too, so the list is emptied before exactly one is
    // expected.
    rig.server.removals.clear();
    QCoro::waitFor(rig.service->removeAttachment(QStringLiteral("a b.txt"), QStringLiteral("n1")));
    ASSERT_EQ(rig.server.removals.size(), 1);
    EXPECT_EQ(rig.server.removals[0], (QJsonObject{{"path", "n1"}, {"file", "a b.txt"}, {"basePath", "uploads"}}));

    // Addresses percent-encode each part; the folder's address ends in "/" before the query.
    EXPECT_EQ(rig.service->attachmentLocation(QStringLiteral("a b#.png"), QStringLiteral("n 1")),
              rig.server.address() + QStringLiteral("/uploads/n%201/a%20b%23.png?auth_code=c0de"));
    EXPECT_EQ(rig.service->attachmentLocation(QString(), QStringLiteral("n1")),
              rig.server.address() + QStringLiteral("/uploads/n1/?auth_code=c0de"));

    // Downloads are plain GETs into the Downloads folder; a failed one leaves no file.
    rig.server.served = QByteArray(3 * kStreamChunkBytes + 5, 'z');
    // The served content is three chunks and 5 bytes, so a download that handled only whole chunks
    // would lose its tail.
    EXPECT_EQ(QCoro::waitFor(rig.service->downloadAttachment(QStringLiteral("big.bin"), QStringLiteral("n1"))),
              QStringLiteral("big.bin"));
    QFile got(rig.dir.path() + QStringLiteral("/Downloads/big.bin"));
    ASSERT_TRUE(got.open(QIODevice::ReadOnly));
    EXPECT_EQ(got.readAll(), rig.server.served);
    // The code travels in the query, as it does in the addresses above.
    EXPECT_EQ(rig.server.gets.constLast(), QStringLiteral("n1/big.bin?auth_code=c0de"));
    // The server answers 404 for this name, and its reply must become an exception and not a saved
    // file.
    EXPECT_TRUE(failsWithAppException(rig.service->downloadAttachment(QStringLiteral("gone.bin"), QStringLiteral("n1"))));
    EXPECT_FALSE(QFileInfo::exists(rig.dir.path() + QStringLiteral("/Downloads/gone.bin")));

    // Opening in remote mode hands the address to the browser.
    rig.launched.clear();
    // (QCoro::waitFor does not return for a void task that ended before it was awaited.)
    ASSERT_TRUE(startTask(rig.service->openAttachment(QStringLiteral("big.bin"), QStringLiteral("n1"), w.window.get()))
                    ->wait());
    // The launcher gets the web address with the code in its query, where local mode gave it a
    // file path.
    EXPECT_EQ(rig.launched, QStringList{rig.server.address() + QStringLiteral("/uploads/n1/big.bin?auth_code=c0de")});
}
