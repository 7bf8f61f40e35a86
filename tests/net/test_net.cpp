// InetFile, DownloadItem, FileDownloader and the update signature against a real HTTP server on
// 127.0.0.1 (tests/net/server.py, started for each test process by with_server.py) and real
// WinINet and BCrypt.

#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "CoreFixture.h"
#include "DownloadItemImp.h"
#include "FileDownloaderImp.h"
#include "InetFileImp.h"
#include "QRX2_Property.h"
#include "SetupResources.h"
#include "SystemAppImp.h"
#include "TempDir.h"
#include "UpdateDialog.h"
#include "UpdateSignature.h"

namespace QRX2 {

extern const unsigned char testUpdateKey[];
extern const unsigned testUpdateKeySize;

namespace test {
namespace {

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

std::string serverUrl(const std::string& path) {
    return "http://127.0.0.1:" + environment("QRX2_TEST_SERVER_PORT") + path;
}

std::string closedPortUrl() {
    return "http://127.0.0.1:" + environment("QRX2_TEST_CLOSED_PORT") + "/nothing";
}

std::string windowsPath(const std::string& unixPath) {
    std::string path = "Z:" + unixPath;
    for (char& c : path)
        if (c == '/')
            c = '\\';
    return path;
}

// Every request the server has had so far, one "METHOD PATH" a line.
std::string requestLog() {
    return test::TempDir::slurp(windowsPath(environment("QRX2_TEST_SERVER_ROOT") + "/requests.log"));
}

// Waits until the server has had a request for the path (the bound only keeps a broken build
// from hanging).
bool waitForRequest(const std::string& path) {
    for (int i = 0; i < 1200; ++i) {
        if (requestLog().find("GET " + path + "\n") != std::string::npos)
            return true;
        Sleep(50);
    }
    return false;
}

// The bytes the server makes up for /bytes/N.
std::string madeBody(int count) {
    std::string body;
    for (int i = 0; i < count; ++i)
        body += static_cast<char>(i % 251);
    return body;
}

class NetTest : public CoreTest {
protected:
    void SetUp() override {
        CoreTest::SetUp();
        ASSERT_FALSE(environment("QRX2_TEST_SERVER_PORT").empty())
            << "run through tests/net/with_server.py";
    }

    InetFileImp* makeInetFile(const std::string& url) {
        InetFileImp* file = static_cast<InetFileImp*>(make<InetFile>(id_InetFile));
        file->addReference();
        file->setURL(url.c_str());
        return file;
    }

    // Reads until the end; the bytes.
    static std::string readAll(Stream* stream) {
        std::string bytes;
        char buffer[700];
        for (int got; (got = stream->read(buffer, sizeof buffer)) > 0;)
            bytes.append(buffer, got);
        return bytes;
    }
};

// --- InetFile --------------------------------------------------------------------------------------

TEST_F(NetTest, GetDeliversTheBodyWithItsSize) {
    InetFileImp* file = makeInetFile(serverUrl("/bytes/2500"));
    Stream* stream = getElementInterface<Stream>(file, interface_Stream);
    ASSERT_EQ(stream->open(), Success);
    int size = -1, position = -1;
    EXPECT_EQ(stream->getSize(&size), Success);
    EXPECT_EQ(size, 2500);
    EXPECT_EQ(stream->getPosition(&position), Success);
    EXPECT_EQ(position, 0);
    EXPECT_EQ(readAll(stream), madeBody(2500));
    EXPECT_EQ(stream->getError(), 0);
    EXPECT_EQ(stream->close(), Success);
    release(file);
}

// An error status fails the open and moves the next open on to the next way of reaching the
// server; answers that no route explains do not.
TEST_F(NetTest, ErrorStatusFailsAndStepsTheAccessType) {
    InetFileImp* file = makeInetFile(serverUrl("/status/404"));
    Stream* stream = getElementInterface<Stream>(file, interface_Stream);
    EXPECT_EQ(file->getAccessType(), iat_Preconfig);
    const int expected[] = {iat_PreconfigNoAutoProxy, iat_Direct, iat_Direct};
    for (int step : expected) {
        EXPECT_EQ(stream->open(), Failed);
        EXPECT_EQ(stream->isClosed(), 1);
        EXPECT_EQ(file->getAccessType(), step);
    }
    release(file);

    struct Case {
        int status;
        TResult open;
        int accessAfter;
    };
    const Case cases[] = {{200, Success, iat_Preconfig}, {206, Success, iat_Preconfig},
                          {503, Failed, iat_PreconfigNoAutoProxy}, {415, Failed, iat_PreconfigNoAutoProxy},
                          {418, Failed, iat_Preconfig}, {299, Failed, iat_Preconfig}};
    for (const Case& c : cases) {
        InetFileImp* probe = makeInetFile(serverUrl("/status/" + std::to_string(c.status)));
        EXPECT_EQ(getElementInterface<Stream>(probe, interface_Stream)->open(), c.open) << c.status;
        EXPECT_EQ(probe->getAccessType(), c.accessAfter) << c.status;
        release(probe);
    }
}

TEST_F(NetTest, WithoutContentLengthTheExpectedSizeGrowsWhileReading) {
    InetFileImp* file = makeInetFile(serverUrl("/nolength/40000"));
    Stream* stream = getElementInterface<Stream>(file, interface_Stream);
    ASSERT_EQ(stream->open(), Success);
    int first = -1;
    ASSERT_EQ(stream->getSize(&first), Success);
    EXPECT_LE(first, 40000);
    std::string bytes;
    char buffer[1000];
    int size = first, grown = 0;
    for (int got; (got = stream->read(buffer, sizeof buffer)) > 0;) {
        bytes.append(buffer, got);
        int now = 0;
        ASSERT_EQ(stream->getSize(&now), Success);
        EXPECT_GE(now, static_cast<int>(bytes.size()));
        if (now > size)
            ++grown;
        size = now;
    }
    EXPECT_EQ(bytes, madeBody(40000));
    EXPECT_EQ(size, 40000);
    if (first < 40000) {
        EXPECT_GT(grown, 0);
    }
    release(file);
}

// A slow server's body is handed on as it comes: a read does not wait for its buffer to fill.
TEST_F(NetTest, ReadAnswersWithWhatHasArrived) {
    InetFileImp* file = makeInetFile(serverUrl("/trickle250/bytes/20"));
    Stream* stream = getElementInterface<Stream>(file, interface_Stream);
    ASSERT_EQ(stream->open(), Success);
    char buffer[1000];
    const int first = stream->read(buffer, sizeof buffer);
    EXPECT_GE(first, 1);
    EXPECT_LT(first, 20);
    std::string bytes(buffer, first > 0 ? first : 0);
    bytes += readAll(stream);
    EXPECT_EQ(bytes, madeBody(20));
    EXPECT_EQ(stream->getError(), 0);
    release(file);
}

TEST_F(NetTest, ClosedPortFailsWithoutSteppingTheAccessType) {
    InetFileImp* file = makeInetFile(closedPortUrl());
    EXPECT_EQ(getElementInterface<Stream>(file, interface_Stream)->open(), Failed);
    EXPECT_EQ(file->getAccessType(), iat_Preconfig);
    release(file);
}

TEST_F(NetTest, PostSendsTheFormWithItsLength) {
    InetFileImp* file = makeInetFile(serverUrl("/echo"));
    Property* name = make<Property>(id_Property);
    name->setName("product");
    name->setString("OstrelBox2011");
    Property* count = make<Property>(id_Property);
    count->setName("count");
    count->setInteger(42);
    ASSERT_EQ(file->addFormField(name), Success);
    ASSERT_EQ(file->addFormField(count), Success);

    const std::string body = file->buildFormBody();
    EXPECT_EQ(body,
              "----MULTI-PARTS-FORM-DATA-BOUNDARY\r\n"
              "Content-Disposition: form-data; name=\"product\"\r\n\r\nOstrelBox2011\r\n"
              "----MULTI-PARTS-FORM-DATA-BOUNDARY\r\n"
              "Content-Disposition: form-data; name=\"count\"\r\n\r\n42\r\n"
              "----MULTI-PARTS-FORM-DATA-BOUNDARY--\r\n");
    Stream* stream = getElementInterface<Stream>(file, interface_Stream);
    ASSERT_EQ(stream->open(), Success);
    EXPECT_EQ(readAll(stream),
              "length=" + std::to_string(body.size()) +
                  "\ntype=multipart/form-data; boundary=--MULTI-PARTS-FORM-DATA-BOUNDARY\n" + body);
    stream->close();

    // Without fields the same element fetches with a GET again, which the echo path lacks.
    file->clearFormFields();
    EXPECT_EQ(stream->open(), Failed);
    release(file);
}

TEST_F(NetTest, StreamRefusesWhatAWebResourceCannotDo) {
    InetFileImp* file = makeInetFile(serverUrl("/bytes/10"));
    Stream* stream = getElementInterface<Stream>(file, interface_Stream);
    EXPECT_EQ(file->getInterface(interface_Void), nullptr);
    char byte = 0;
    EXPECT_EQ(stream->read(&byte, 1), 0);
    EXPECT_EQ(stream->getError(), FileGeneralError);
    EXPECT_EQ(stream->setOpenMode(som_Write), Failed);
    EXPECT_EQ(stream->setAccessMode(sam_Random), Failed);
    EXPECT_EQ(stream->getOpenMode(), som_Read);
    EXPECT_EQ(stream->getAccessMode(), sam_Sequential);
    EXPECT_EQ(stream->write("x", 1), 0);
    EXPECT_EQ(stream->getError(), 1);
    EXPECT_EQ(stream->setPosition(0), Failed);

    ASSERT_EQ(stream->open(), Success);
    EXPECT_EQ(stream->setUserFlags(7), Failed);
    EXPECT_EQ(stream->close(), Success);
    EXPECT_EQ(stream->close(), Success);
    int size = 99;
    EXPECT_EQ(stream->getSize(&size), Failed);
    EXPECT_EQ(size, 99);
    EXPECT_EQ(stream->isClosed(), 1);
    EXPECT_EQ(stream->setUserFlags(7), Success);
    EXPECT_EQ(stream->getUserFlags(), 7);
    release(file);
}

// --- DownloadItem ----------------------------------------------------------------------------------

TEST_F(NetTest, DownloadItemCarriesItsPathsAndValues) {
    DownloadItem* item = make<DownloadItem>(id_DownloadItem);
    ASSERT_NE(item, nullptr);
    DownloadPaths* paths = getElementInterface<DownloadPaths>(item, interface_DownloadPaths);
    ASSERT_NE(paths, nullptr);
    DownloadItemLoad* loader = getElementInterface<DownloadItemLoad>(item, interface_DownloadItemLoad);
    ASSERT_NE(loader, nullptr);
    EXPECT_EQ(item->getInterface(interface_Stream), nullptr);
    EXPECT_EQ(paths->getURL(), nullptr);
    EXPECT_EQ(paths->getLocalPath(), nullptr);
    EXPECT_TRUE(item->getFlag());
    EXPECT_EQ(loader->load(), Failed);

    paths->setURL("http://127.0.0.1/a");
    paths->setLocalPath("C:\\a");
    EXPECT_STREQ(paths->getURL(), "http://127.0.0.1/a");
    EXPECT_STREQ(paths->getLocalPath(), "C:\\a");
    paths->setURL(nullptr);
    EXPECT_EQ(paths->getURL(), nullptr);
    EXPECT_EQ(item->setType(5), Failed);
    EXPECT_EQ(item->getType(), 5);
    // The attached element goes with the item.
    item->setAttachedElement(make<Element>(id_String));
    release(item);
}

// --- FileDownloader --------------------------------------------------------------------------------

struct Event {
    int status;
    unsigned long long first;
    unsigned long long second;
};

// Records the callbacks. Like the update dialog, it releases a request once it has its result,
// so that the worker does not run it again; optionally it cancels at the first progress report.
class Recorder {
public:
    explicit Recorder(FileDownloader* downloader) : downloader(downloader) {}

    static void callback(int status, Element* first, Element* second, void* context) {
        static_cast<Recorder*>(context)->record(status, first, second);
    }

    // Waits until a result arrived (the guard only keeps a broken build from hanging).
    bool waitForResult() {
        std::unique_lock<std::mutex> hold(mutex);
        return arrived.wait_for(hold, std::chrono::seconds(120), [this] { return finished; });
    }

    std::vector<Event> events() {
        std::lock_guard<std::mutex> hold(mutex);
        return recorded;
    }

    bool cancelAtProgress = false;

private:
    void record(int status, Element* first, Element* second) {
        const bool cancelling = status == ds_Progress && cancelAtProgress;
        const bool result = status == ds_Failed || status == ds_Done;
        if (result || cancelling)
            downloader->setBusy(false);
        if (cancelling)
            downloader->cancel();
        std::lock_guard<std::mutex> hold(mutex);
        recorded.push_back({status, status == ds_Starting ? 0 : downloadCount(first),
                            downloadCount(second)});
        if (result || cancelling) {
            finished = true;
            arrived.notify_all();
        }
    }

    FileDownloader* downloader;
    std::mutex mutex;
    std::condition_variable arrived;
    std::vector<Event> recorded;
    bool finished = false;
};

class DownloaderTest : public NetTest {
protected:
    void SetUp() override {
        NetTest::SetUp();
        downloader = make<FileDownloader>(id_FileDownloader);
        ASSERT_NE(downloader, nullptr);
        downloader->addReference();
    }
    void TearDown() override {
        release(downloader);
        NetTest::TearDown();
    }

    Element* request(const std::string& url, const std::string& localPath, int sizeLimit = 0) {
        DownloadItem* item = make<DownloadItem>(id_DownloadItem);
        DownloadPaths* paths = getElementInterface<DownloadPaths>(item, interface_DownloadPaths);
        paths->setURL(url.c_str());
        paths->setLocalPath(localPath.c_str());
        paths->setSizeLimit(sizeLimit);
        return item;
    }

    // Runs one request to its result; the events.
    std::vector<Event> fetch(const std::string& url, const std::string& localPath,
                             int sizeLimit = 0) {
        Recorder recorder(downloader);
        EXPECT_EQ(downloader->download(request(url, localPath, sizeLimit), Recorder::callback,
                                       &recorder, false),
                  Success);
        EXPECT_TRUE(recorder.waitForResult());
        downloader->stop();
        return recorder.events();
    }

    FileDownloader* downloader = nullptr;
    TempDir dir;
};

TEST_F(DownloaderTest, DownloadNeedsARunningWorker) {
    downloader->stop();  // never started: returns at once
    Element* item = request(serverUrl("/bytes/1"), dir.file("a"));
    EXPECT_EQ(downloader->download(item, Recorder::callback, nullptr, false), Failed);
    core->destroy(item);
    ASSERT_EQ(downloader->start(), Success);
    EXPECT_EQ(downloader->start(), Failed);
    downloader->stop();
    Element* late = request(serverUrl("/bytes/1"), dir.file("b"));
    EXPECT_EQ(downloader->download(late, Recorder::callback, nullptr, false), Failed);
    core->destroy(late);
}

// Another process of the session cannot keep the worker from starting, or wake it, by making
// its wake-up event first: the event has no name to find it by.
TEST_F(DownloaderTest, AnEventMadeFirstUnderTheOldNameChangesNothing) {
    std::vector<HANDLE> squatted;
    for (unsigned serial = 1; serial <= 16; ++serial) {
        char name[64];
        std::snprintf(name, sizeof name, "qrx:download:%lx:%x",
                      static_cast<unsigned long>(GetCurrentProcessId()), serial);
        squatted.push_back(CreateEventA(nullptr, FALSE, FALSE, name));
    }
    ASSERT_EQ(downloader->start(), Success);
    const std::string target = dir.file("fetched");
    const std::vector<Event> events = fetch(serverUrl("/bytes/10"), target);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().status, ds_Done);
    EXPECT_EQ(TempDir::slurp(target), madeBody(10));
    for (HANDLE event : squatted)
        CloseHandle(event);
}

TEST_F(DownloaderTest, BusyRefusesASecondRequestUnlessForced) {
    ASSERT_EQ(downloader->start(), Success);
    // Existing destinations: every pass reports done without a transfer.
    dir.put("one", "1");
    dir.put("two", "2");
    Element* first = request(closedPortUrl(), dir.file("one"));
    Element* second = request(closedPortUrl(), dir.file("two"));
    first->addReference();
    second->addReference();
    ASSERT_EQ(downloader->download(first, nullptr, nullptr, false), Success);
    EXPECT_TRUE(downloader->isBusy());
    EXPECT_EQ(downloader->getRequest(), first);
    EXPECT_EQ(downloader->download(second, nullptr, nullptr, false), Failed);
    EXPECT_EQ(downloader->download(second, nullptr, nullptr, true), Success);
    EXPECT_EQ(downloader->getRequest(), second);
    EXPECT_EQ(first->getReferenceCount(), 1);
    downloader->setBusy(false);
    EXPECT_FALSE(downloader->isBusy());
    EXPECT_EQ(downloader->getRequest(), nullptr);
    EXPECT_EQ(downloader->download(first, nullptr, nullptr, false), Success);
    downloader->stop();
    downloader->setBusy(false);
    EXPECT_EQ(second->getReferenceCount(), 1);
    core->destroy(first);
    core->destroy(second);
}

TEST_F(DownloaderTest, ExistingDestinationIsDoneWithoutNetwork) {
    ASSERT_EQ(downloader->start(), Success);
    const std::string target = dir.put("update.txt", "kept");
    const std::vector<Event> events = fetch(closedPortUrl(), target);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].status, ds_Done);
    EXPECT_EQ(TempDir::slurp(target), "kept");
}

TEST_F(DownloaderTest, FailingAddressReportsStartThenFailureAndLeavesAnEmptyFile) {
    int serial = 0;
    for (const std::string& url : {serverUrl("/status/404"), closedPortUrl()}) {
        const std::string target = dir.file("failed" + std::to_string(++serial));
        ASSERT_EQ(downloader->start(), Success);
        const std::vector<Event> events = fetch(url, target);
        ASSERT_EQ(events.size(), 2u) << url;
        EXPECT_EQ(events[0].status, ds_Starting);
        EXPECT_EQ(events[1].status, ds_Failed);
        EXPECT_TRUE(TempDir::exists(target));
        EXPECT_EQ(TempDir::slurp(target), "");
    }
}

// The same reports whether the body comes at once or in small pieces with pauses between them;
// either way exactly the whole body ends up on disk.
TEST_F(DownloaderTest, TransferReportsEachThousandBytesThenTheTotal) {
    const std::vector<Event> expected = {{ds_Starting, 0, 0},        {ds_Progress, 1000, 2500},
                                         {ds_Progress, 2000, 2500}, {ds_Progress, 2500, 2500},
                                         {ds_Progress, 2500, 2500}, {ds_Done, 0, 0}};
    for (const char* path : {"/bytes/2500", "/pieces/2500", "/chunked/2500"}) {
        ASSERT_EQ(downloader->start(), Success);
        const std::string target = dir.file(std::string("payload") + (path + 1)[0] + ".dat");
        const std::vector<Event> events = fetch(serverUrl(path), target);
        EXPECT_EQ(TempDir::slurp(target), madeBody(2500)) << path;
        ASSERT_EQ(events.size(), expected.size()) << path;
        // A chunked body states no length: its total is known only at its end.
        const bool stated = std::string(path) != "/chunked/2500";
        for (size_t i = 0; i < expected.size(); ++i) {
            EXPECT_EQ(events[i].status, expected[i].status) << path << " " << i;
            EXPECT_EQ(events[i].first, expected[i].first) << path << " " << i;
            if (stated || i + 2 >= expected.size()) {
                EXPECT_EQ(events[i].second, expected[i].second) << path << " " << i;
            }
        }
    }
}

// A request's size limit holds whether or not the server states a length: a larger body fails
// and leaves no more than the limit on disk.
TEST_F(DownloaderTest, ABodyLargerThanItsLimitFails) {
    struct Case {
        const char* path;
        int limit;
        int status;
    };
    const Case cases[] = {
        {"/bytes/5000", 4096, ds_Failed},   {"/nolength/5000", 4096, ds_Failed},
        {"/chunked/5000", 4096, ds_Failed}, {"/bytes/4096", 4096, ds_Done},
        {"/nolength/4096", 4096, ds_Done},  {"/bytes/5000", 0, ds_Done},
    };
    int serial = 0;
    for (const Case& c : cases) {
        ASSERT_EQ(downloader->start(), Success);
        const std::string target = dir.file("limited" + std::to_string(++serial));
        const std::vector<Event> events = fetch(serverUrl(c.path), target, c.limit);
        ASSERT_FALSE(events.empty()) << c.path;
        EXPECT_EQ(events.back().status, c.status) << c.path << " limit " << c.limit;
        if (c.limit > 0) {
            EXPECT_LE(TempDir::slurp(target).size(), static_cast<size_t>(c.limit)) << c.path;
        }
    }
}

// A body cut off before its stated length is a failed download, not a short success.
TEST_F(DownloaderTest, BodyCutShortFails) {
    ASSERT_EQ(downloader->start(), Success);
    const std::vector<Event> events = fetch(serverUrl("/short/4000"), dir.file("cut"));
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().status, ds_Failed);
}

TEST_F(DownloaderTest, CancelStopsTheCallbacks) {
    ASSERT_EQ(downloader->start(), Success);
    const std::string target = dir.file("big.dat");
    Recorder recorder(downloader);
    recorder.cancelAtProgress = true;
    ASSERT_EQ(downloader->download(request(serverUrl("/bytes/3000000"), target),
                                   Recorder::callback, &recorder, false),
              Success);
    ASSERT_TRUE(recorder.waitForResult());
    downloader->stop();  // waits for the worker: nothing can arrive after this
    const std::vector<Event> events = recorder.events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].status, ds_Starting);
    EXPECT_EQ(events[1].status, ds_Progress);
    EXPECT_TRUE(downloader->isCancelled());
    EXPECT_EQ(TempDir::slurp(target).size(), 1000u);
}

// A cancel ends a transfer whose server sends a byte now and then at its next piece at the latest,
// not when a buffer of its body has filled.
TEST_F(DownloaderTest, CancelEndsATransferThatWaitsForTheServer) {
    ASSERT_EQ(downloader->start(), Success);
    const std::string target = dir.file("slow.dat");
    Recorder recorder(downloader);
    ASSERT_EQ(downloader->download(request(serverUrl("/trickle250/bytes/40"), target),
                                   Recorder::callback, &recorder, false),
              Success);
    ASSERT_TRUE(waitForRequest("/trickle250/bytes/40"));
    downloader->cancel();
    downloader->stop();
    const std::vector<Event> events = recorder.events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].status, ds_Starting);
    EXPECT_LT(TempDir::slurp(target).size(), 40u);
}

// --- the update dialog -----------------------------------------------------------------------------

// What the dialog under test does, seen from a timer on its own thread (it runs modally there).
struct DialogWatch {
    UpdateDialog* dialog = nullptr;
    FileDownloader* downloader = nullptr;
    bool pressWhenReady = false;
    bool pressed = false;
    bool windingDownSeen = false;
    bool busyWhileWindingDown = false;
};

DialogWatch* watched = nullptr;

void CALLBACK watchDialog(HWND, UINT, UINT_PTR, DWORD) {
    DialogWatch& watch = *watched;
    HWND window = watch.dialog->getWindowHandle();
    if (!window)
        return;
    // Winding down, the check shows its five closing ticks on the bar.
    if (watch.dialog->getPhase() == up_Checking &&
        SendDlgItemMessageA(window, IDC_UPDATE_PROGRESS, PBM_GETRANGE, FALSE, 0) == 5) {
        watch.windingDownSeen = true;
        watch.busyWhileWindingDown = watch.busyWhileWindingDown || watch.downloader->isBusy();
    }
    // The update is verified and the dialog is about to close by itself: the user is quicker.
    if (watch.pressWhenReady && !watch.pressed && watch.dialog->isUpdateReady()) {
        watch.pressed = true;
        SendMessageA(window, WM_COMMAND, IDCANCEL, 0);
    }
}

// The real update dialog against the loopback server, which publishes the signed fixtures (1.0.0.8)
// or a descriptor that offers nothing new.
class UpdateCheckTest : public DownloaderTest {
protected:
    void SetUp() override {
        DownloaderTest::SetUp();
        app = new SystemAppImp(core, GetModuleHandleA(nullptr), "", SW_SHOWNORMAL);
        app->init();
        core->setSharedPointer(id_SystemApp, static_cast<Element*>(app));
        const std::string fixtures = windowsPath(QRX2_NET_FIXTURES) + "\\";
        const std::string descriptors[][2] = {
            {"newer", TempDir::slurp(fixtures + "update.txt")}, {"same", "1.0.0.7\r\n"}};
        for (const auto& scenario : descriptors) {
            const std::string folder = windowsPath(environment("QRX2_TEST_SERVER_ROOT") + "/" +
                                                   scenario[0] + "/ostrel2011/");
            std::filesystem::create_directories(folder);
            std::ofstream(folder + "toolboxupdate.txt", std::ios::binary) << scenario[1];
            for (const char* suffix : {"dat", "sig"})
                std::ofstream(folder + "toolboxupdate." + suffix, std::ios::binary)
                    << TempDir::slurp(fixtures + "update." + suffix);
        }
    }

    // Shows the dialog for the scenario until it closes; what the watch saw.
    DialogWatch check(const std::string& scenario, bool pressWhenReady, bool* ready) {
        DialogWatch watch;
        UpdateDialog* dialog = new UpdateDialog(core);
        EXPECT_EQ(dialog->init(), Success);
        dialog->setUpdateServer(serverUrl("/" + scenario).c_str());
        dialog->setPublicKey(testUpdateKey, testUpdateKeySize);
        watch.dialog = dialog;
        watch.downloader = downloader;
        watch.pressWhenReady = pressWhenReady;
        watched = &watch;
        EXPECT_EQ(downloader->start(), Success);
        const UINT_PTR timer = SetTimer(nullptr, 0, 20, watchDialog);
        const int version[4] = {1, 0, 0, 7};
        dialog->checkForUpdate(downloader, version);
        KillTimer(nullptr, timer);
        downloader->stop();
        *ready = dialog->isUpdateReady();
        watched = nullptr;
        watch.dialog = nullptr;
        dialog->exit();
        return watch;
    }

    SystemAppImp* app = nullptr;
};

// Once the check knows there is nothing to fetch, it lets the worker go while the dialog
// closes, instead of having the descriptor fetched and read again and again.
TEST_F(UpdateCheckTest, NothingNewReleasesTheRequestWhileTheDialogCloses) {
    bool ready = true;
    const DialogWatch watch = check("same", false, &ready);
    EXPECT_FALSE(ready);
    EXPECT_TRUE(watch.windingDownSeen);
    EXPECT_FALSE(watch.busyWhileWindingDown);
}

// A verified update is ready when the dialog closes by itself, and no update at all when the
// user pressed Cancel first, however late.
TEST_F(UpdateCheckTest, CancelAfterTheUpdateWasVerifiedMeansNoUpdate) {
    for (bool press : {false, true}) {
        bool ready = press;
        const DialogWatch watch = check("newer", press, &ready);
        EXPECT_EQ(watch.pressed, press);
        EXPECT_EQ(ready, !press) << (press ? "pressed" : "left alone");
    }
}

// --- update signature ------------------------------------------------------------------------------

TEST(UpdateSignature, OnlyTheKeysSignatureOverBothFilesIsAccepted) {
    const std::string fixtures = windowsPath(QRX2_NET_FIXTURES) + "\\";
    TempDir dir;
    const std::string descriptor = TempDir::slurp(fixtures + "update.txt");
    const std::string payload = TempDir::slurp(fixtures + "update.dat");
    const std::string good = TempDir::slurp(fixtures + "update.sig");
    const std::string other = TempDir::slurp(fixtures + "other-key.sig");
    ASSERT_FALSE(good.empty());
    std::string flipped = payload;
    flipped[1500] ^= 1;

    struct Case {
        const char* what;
        std::string descriptor, payload, signature;
        bool writeSignature;
        bool accepted;
    };
    const Case cases[] = {
        {"good", descriptor, payload, good, true, true},
        {"payload changed", descriptor, flipped, good, true, false},
        {"descriptor changed", "1.0.0.9\r\n", payload, good, true, false},
        {"other key", descriptor, payload, other, true, false},
        {"signature missing", descriptor, payload, "", false, false},
        {"signature empty", descriptor, payload, "", true, false},
        {"signature cut", descriptor, payload, good.substr(0, 128), true, false},
        {"signature too long", descriptor, payload, good + good + good + good + good + good + good + good + good,
         true, false},
    };
    for (const Case& c : cases) {
        TempDir scene;
        const std::string d = scene.put("update.txt", c.descriptor);
        const std::string p = scene.put("update.dat", c.payload);
        const std::string s = scene.file("update.sig");
        if (c.writeSignature)
            scene.put("update.sig", c.signature);
        EXPECT_EQ(verifyUpdateSignature(d.c_str(), p.c_str(), s.c_str(), testUpdateKey,
                                        testUpdateKeySize),
                  c.accepted)
            << c.what;
    }
    const std::string d = fixtures + "update.txt", p = fixtures + "update.dat",
                      s = fixtures + "update.sig";
    // A setup built without a key accepts nothing; a missing payload is no update either.
    EXPECT_FALSE(verifyUpdateSignature(d.c_str(), p.c_str(), s.c_str(), testUpdateKey, 0));
    EXPECT_FALSE(verifyUpdateSignature(d.c_str(), (fixtures + "missing.dat").c_str(), s.c_str(),
                                       testUpdateKey, testUpdateKeySize));
}

} // namespace
} // namespace test
} // namespace QRX2
