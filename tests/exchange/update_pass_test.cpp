// The update thread's one pass against an HTTP server of the test's own on 127.0.0.1, with
// Update.settings in a temporary folder.

#include "exchange/UpdateCheck.h"

#include "../support/test_processes.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {
using Clock = std::chrono::steady_clock;

// Serves one connection at a time: connection i gets replies[min (i, last)], held back by delayMs.
// It stops by itself after 20 s or 8 connections, and at once when destroyed.
class LocalServer {
public:
    // The thread starts last, once listener and port are set, because serve() uses the listener
    // without a lock. A socket call that fails throws before any thread exists.
    explicit LocalServer(std::vector<std::string> repliesToSend, int delayMsToUse = 0)
        : replies(std::move(repliesToSend)), delayMs(delayMsToUse) {
        listener = ::socket(AF_INET, SOCK_STREAM, 0);

        sockaddr_in address{};
        address.sin_family = AF_INET;
        // The port stays 0 from the value initialisation, so the system picks a free one and test
        // programs running side by side do not collide. getsockname below then writes the chosen
        // port back into address.
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);

        if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            ::listen(listener, 4) != 0 || ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            throw std::runtime_error("no local server socket");

        port = ntohs(address.sin_port);
        thread = std::thread([this] { serve(); });
    }

    // The flag must be set before the join, which would otherwise last until the server's own
    // limits end it. The listener is closed only after the join, so serve() never polls a closed
    // descriptor.
    ~LocalServer() {
        stopping = true;
        thread.join();
        ::close(listener);
    }

    juce::String url() const { return "http://127.0.0.1:" + juce::String(port) + "/tamboro/latest.json"; }
    int requestCount() const { return count.load(); }

    // Returns a copy made under the lock, since the server thread may still be appending; empty
    // while no request has come.
    std::string firstRequest() const {
        const std::lock_guard<std::mutex> sl(requestsLock);
        return requests.empty() ? std::string() : requests.front();
    }

private:
    void serve() {
        const auto deadline = Clock::now() + std::chrono::seconds(20);

        while (!stopping && Clock::now() < deadline && count < 8) {
            pollfd waiting{listener, POLLIN, 0};

            // Polling in 50 ms steps lets the loop look at the stop flag and the deadline again; a
            // bare accept would block for as long as nobody connects.
            if (::poll(&waiting, 1, 50) <= 0) continue;

            const int connection = ::accept(listener, nullptr, nullptr);

            if (connection < 0) continue;

            // Bounds a send to a client that has stopped reading, so the join in the destructor
            // cannot hang on it.
            const timeval sendLimit{2, 0};
            ::setsockopt(connection, SOL_SOCKET, SO_SNDTIMEO, &sendLimit, sizeof(sendLimit));

            const auto request = readHeaders(connection);

            {
                const std::lock_guard<std::mutex> sl(requestsLock);
                requests.push_back(request);
            }

            // The last reply repeats: with two replies the third connection has count 2 and gets
            // replies[min(2, 1)], the second one. The list needs at least one reply, as size() - 1
            // wraps round for an empty one.
            const auto& reply = replies[std::min(static_cast<size_t>(count.load()), replies.size() - 1)];
            // Counted after the request is stored and before the reply is held back. A test that
            // sees the count rise therefore knows that the client is now waiting for its answer.
            ++count;

            // Sleeping in 20 ms slices lets the destructor cut a long hold short, so a delay of
            // 10000 ms does not hold up the end of a test.
            for (auto held = Clock::now(); !stopping && Clock::now() - held < std::chrono::milliseconds(delayMs);)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));

            // send may take only part of the reply, so the loop goes on from what was sent.
            // MSG_NOSIGNAL turns a connection closed by the client into an error return; SIGPIPE
            // would end the whole test program.
            for (size_t sent = 0; !stopping && sent < reply.size();) {
                const auto n = ::send(connection, reply.data() + sent, reply.size() - sent, MSG_NOSIGNAL);

                if (n <= 0) break;

                sent += static_cast<size_t>(n);
            }

            ::close(connection);
        }
    }

    // Reads up to the blank line that ends the headers, which may arrive in several pieces. If the
    // client closes, two seconds pass or the server stops, it returns what has come so far.
    std::string readHeaders(int connection) const {
        std::string request;
        const auto deadline = Clock::now() + std::chrono::seconds(2);

        while (request.find("\r\n\r\n") == std::string::npos && !stopping && Clock::now() < deadline) {
            pollfd waiting{connection, POLLIN, 0};

            if (::poll(&waiting, 1, 50) <= 0) continue;

            char buffer[1024];
            const auto n = ::recv(connection, buffer, sizeof(buffer), 0);

            if (n <= 0) break;

            request.append(buffer, static_cast<size_t>(n));
        }

        return request;
    }

    const std::vector<std::string> replies;
    const int delayMs;
    int listener = -1;
    int port = 0;
    std::atomic<bool> stopping{false};
    std::atomic<int> count{0};
    // Guards requests, which the server thread fills while the test thread may read it; mutable so
    // that the const firstRequest() can lock it.
    mutable std::mutex requestsLock;
    std::vector<std::string> requests;
    std::thread thread;
};

// The length counts the bytes of the body, not its characters. Each extra header must bring its
// own line end, because the blank line that closes the headers follows directly.
std::string httpReply(int status, const std::string& body, const std::string& extraHeaders = {}) {
    return "HTTP/1.1 " + std::to_string(status) + " Reply\r\n" + "Content-Type: application/json\r\n" +
           "Content-Length: " + std::to_string(body.size()) + "\r\n" + "Connection: close\r\n" + extraHeaders + "\r\n" +
           body;
}

// The location is a path without a host, so the client has to resolve it against this server, and
// each redirect it follows arrives here as one more counted connection.
const std::string redirect = httpReply(302, {}, "Location: /tamboro/moved.json\r\n");
const juce::String goodLink = juce::String(TAMBORO_UPDATE_LINK_PREFIX) + "download/tamboro-1.4.8.exe";
const juce::String newerLink = juce::String(TAMBORO_UPDATE_LINK_PREFIX) + "download/tamboro-1.6.0.exe";

// The endpoint's answer. The padding, paddingBytes of two-byte characters, goes into a member
// before the product, so a reply cut short is no longer JSON and ends inside a character.
std::string replyBody(const juce::String& version, const juce::String& link, int paddingBytes = 0) {
    // The bytes are marked as UTF-8 so that they become one character. Half as many repeats as
    // paddingBytes are needed: 60000 bytes are 30000 characters.
    const juce::String twoBytes(juce::CharPointer_UTF8("\xc3\xa9"));

    return ("{\"pad\": \"" + juce::String::repeatedString(twoBytes, paddingBytes / 2) +
            "\", \"Tamboro\": {\"" TAMBORO_UPDATE_VERSION_KEY "\": \"" + version +
            "\", \"" TAMBORO_UPDATE_LINK_KEY "\": \"" + link + "\"}}")
        .toStdString();
}

const std::string goodReply = httpReply(200, replyBody("1.4.8", goodLink));

// Collects what is logged while it is the current logger. JUCE logs a message when it has to kill
// a thread by force, so no lines means that the thread ended by itself.
struct LogCapture final : juce::Logger {
    void logMessage(const juce::String& message) override { lines.add(message); }
    juce::StringArray lines;
};

// Each test gets a folder with a random name of its own, so no remembered answer or attempt time
// passes from one test to the next.
class UpdatePass : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(folder.createDirectory()); }
    void TearDown() override { folder.deleteRecursively(); }

    juce::File settingsFile() const { return folder.getChildFile("Update.settings"); }

    // Writes the state an earlier run would have left. It has to be saved before the check starts,
    // as the check reads the file through a PropertiesFile of its own.
    void store(const juce::String& lastCheck, const juce::String& version, const juce::String& link) const {
        juce::PropertiesFile settings(settingsFile(), quorvane::getUpdateSettingsOptions());
        settings.setValue(TAMBORO_UPDATE_TIME_SETTING, lastCheck);
        settings.setValue(TAMBORO_UPDATE_VERSION_SETTING, version);
        settings.setValue(TAMBORO_UPDATE_LINK_SETTING, link);
        ASSERT_TRUE(settings.save());
    }

    // Opens the file anew on each call, so it sees what is on disk now. A missing file or key
    // gives an empty text, which the tests take as "nothing stored".
    juce::String stored(const char* key) const {
        return juce::PropertiesFile(settingsFile(), quorvane::getUpdateSettingsOptions()).getValue(key);
    }

    // The check runs on its own thread, so this returns while the pass may still be going on. The
    // caller owns the check, and destroying it stops the thread.
    std::unique_ptr<quorvane::Kq10> startCheck(const LocalServer& server, int initialWaitMs = 0) const {
        quorvane::UpdateCheckConfig config;
        config.url = server.url();
        config.settingsFile = settingsFile();
        config.initialWaitMs = initialWaitMs;

        auto check = std::make_unique<quorvane::Kq10>(config);
        check->startThread(juce::Thread::Priority::low);
        return check;
    }

    // The thread ends by itself after its one pass. Once it has, the published pair, the change
    // count and the settings file are final and can be compared without waiting.
    std::unique_ptr<quorvane::Kq10> runPass(const LocalServer& server) const {
        auto check = startCheck(server);
        EXPECT_TRUE(check->waitForThreadToExit(20000));
        return check;
    }

    // Whole seconds since 1970, the unit in which the attempt time is stored.
    static juce::int64 now() { return juce::Time::currentTimeMillis() / 1000; }

    static void expectPublished(const quorvane::Kq10& check, const juce::String& version, const juce::String& link) {
        const auto latest = check.getLatest();
        EXPECT_EQ(latest.version, version);
        EXPECT_EQ(latest.link, link);
    }

    // The attempt was stored as made between `since` and now.
    void expectAttemptStored(juce::int64 since) const {
        // Both bounds are inclusive because a quick pass can begin and end within the same second.
        // A missing time reads as 0 and fails the first comparison.
        const auto attempt = stored(TAMBORO_UPDATE_TIME_SETTING).getLargeIntValue();
        EXPECT_GE(attempt, since);
        EXPECT_LE(attempt, now());
    }

    juce::File folder{
        juce::File::getSpecialLocation(juce::File::tempDirectory)
            .getChildFile("tamboro-update-" + juce::String::toHexString(juce::Random::getSystemRandom().nextInt64()))};
};
}  // namespace

TEST_F(UpdatePass, AsksWithTheProductHeaderAndRemembersTheAnswer) {
    LocalServer server({goodReply});
    const auto before = now();
    const auto check = runPass(server);

    EXPECT_EQ(server.requestCount(), 1);
    expectPublished(*check, "1.4.8", goodLink);
    // The settings file did not exist, so there was no remembered pair to publish first and the
    // reply is the only change.
    EXPECT_EQ(check->changeCount.load(), 1);
    EXPECT_EQ(stored(TAMBORO_UPDATE_VERSION_SETTING), "1.4.8");
    EXPECT_EQ(stored(TAMBORO_UPDATE_LINK_SETTING), goodLink);
    expectAttemptStored(before);

    const auto request = server.firstRequest();
    // Searching backwards from position 0 can match only at the very start, so this compares the
    // request line. The line ends around the header below make it match as a whole line.
    EXPECT_EQ(request.rfind("GET /tamboro/latest.json HTTP/1.1\r\n", 0), 0u) << request;
    EXPECT_NE(request.find("\r\n" TAMBORO_UPDATE_HEADER "\r\n"), std::string::npos) << request;
}

TEST_F(UpdatePass, OnlyAGoodReplyWithinTwoRedirectsAndTheSizeLimitIsPublished) {
    struct Row {
        const char* name;
        std::vector<std::string> replies;
        int requests;
        bool published;
    };
    // The first request counts too: with three redirects the pass asks, follows two and gives up
    // at the third, so the good fourth reply is never fetched. The 70000-byte padding is only
    // 35000 characters, fewer than the 65536 that parseUpdateReply accepts, so its refusal shows
    // that the pass limits bytes.
    const std::vector<Row> rows{
        {"two redirects", {redirect, redirect, goodReply}, 3, true},
        {"60000-byte padding", {httpReply(200, replyBody("1.4.8", goodLink, 60000))}, 1, true},
        {"70000-byte padding", {httpReply(200, replyBody("1.4.8", goodLink, 70000))}, 1, false},
        {"three redirects", {redirect, redirect, redirect, goodReply}, 3, false},
        {"bad JSON", {httpReply(200, "{\"Tamboro\": {\"version\": ")}, 1, false},
        {"status 404", {httpReply(404, replyBody("1.4.8", goodLink))}, 1, false},
        {"invalid version", {httpReply(200, replyBody("1.5b", goodLink))}, 1, false},
    };

    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Without this the attempt stored by the previous row would be less than a day old, and
        // the pass would ask nothing.
        settingsFile().deleteFile();

        LocalServer server(row.replies);
        const auto before = now();
        const auto check = runPass(server);

        EXPECT_EQ(server.requestCount(), row.requests);
        expectPublished(*check, row.published ? "1.4.8" : "", row.published ? goodLink : "");
        EXPECT_EQ(check->changeCount.load(), row.published ? 1 : 0);
        EXPECT_EQ(stored(TAMBORO_UPDATE_VERSION_SETTING), row.published ? "1.4.8" : "");
        EXPECT_EQ(stored(TAMBORO_UPDATE_LINK_SETTING), row.published ? goodLink : "");
        // Holds for the failed rows as well: the attempt counts, not its success, so a broken
        // endpoint is not asked again at every start.
        expectAttemptStored(before);
    }
}

TEST_F(UpdatePass, AServerSilentPastTheConnectionTimeoutPublishesNothing) {
    // The hold must outlast the connection timeout of the check, yet that timeout must end the
    // pass within the 20 seconds runPass allows. The single request shows that a timeout is not
    // retried.
    LocalServer server({goodReply}, 10000);
    const auto before = now();
    const auto check = runPass(server);

    EXPECT_EQ(server.requestCount(), 1);
    expectPublished(*check, "", "");
    EXPECT_EQ(stored(TAMBORO_UPDATE_VERSION_SETTING), "");
    expectAttemptStored(before);
}

TEST_F(UpdatePass, AReplyNotNewerIsStoredAndClearsTheRememberedPair) {
    // Two days old, so a request is due, and 1.5.0 is newer than the running version, so the
    // remembered pair is published before the reply comes.
    store(juce::String(now() - 2 * 86400), "1.5.0", goodLink);
    LocalServer server({httpReply(200, replyBody("1.4.7", newerLink))});
    const auto check = runPass(server);

    expectPublished(*check, "", "");
    EXPECT_EQ(check->changeCount.load(), 2);  // the remembered pair, then the empty one
    // The reply replaces the stored pair although it is not shown; otherwise the next start would
    // bring 1.5.0 back.
    EXPECT_EQ(stored(TAMBORO_UPDATE_VERSION_SETTING), "1.4.7");
    EXPECT_EQ(stored(TAMBORO_UPDATE_LINK_SETTING), newerLink);
}

TEST_F(UpdatePass, AsksAtMostOnceADayAndShowsTheRememberedPairMeanwhile) {
    const auto t = now();
    struct Row {
        const char* name;
        juce::String lastCheck;
        bool asks;
    };
    // A day is 86400 seconds, and exactly that age already asks. The row just below stays 10
    // seconds short, because t is taken once and the pass runs a little later. A time in the
    // future does not block the request, so a clock that was set back cannot silence the check.
    const std::vector<Row> rows{
        {"a minute ago", juce::String(t - 60), false},
        {"just under a day", juce::String(t - 86390), false},
        {"a day ago", juce::String(t - 86400), true},
        {"an hour ahead", juce::String(t + 3600), true},
        {"unreadable", "soon", true},
    };

    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        store(row.lastCheck, "1.5.0", goodLink);

        LocalServer server({httpReply(200, replyBody("1.6.0", newerLink))});
        const auto before = now();
        const auto check = runPass(server);

        EXPECT_EQ(server.requestCount(), row.asks ? 1 : 0);
        // The remembered pair is the first change in every row; a reply adds the second.
        EXPECT_EQ(check->changeCount.load(), row.asks ? 2 : 1);

        if (row.asks) {
            expectPublished(*check, "1.6.0", newerLink);
            expectAttemptStored(before);
        } else {
            expectPublished(*check, "1.5.0", goodLink);
            // A pass that does not ask must leave the time alone. Moving it forward would put off
            // the next request at each start.
            EXPECT_EQ(stored(TAMBORO_UPDATE_TIME_SETTING), row.lastCheck);
        }
    }
}

TEST_F(UpdatePass, DestroyedDuringTheInitialWaitTouchesNeitherServerNorSettings) {
    LocalServer server({goodReply});
    // Destroyed right after the start, well inside the four-second wait, so the destructor has to
    // end that wait early.
    startCheck(server, 4000).reset();

    EXPECT_EQ(server.requestCount(), 0);
    EXPECT_FALSE(settingsFile().exists());
}

TEST_F(UpdatePass, DestroyedDuringARequestCancelsItRatherThanKillingTheThread) {
    LocalServer server({goodReply}, 10000);
    auto check = startCheck(server);

    // Waits until the server has the request. Its reply is then held for 10 seconds, so the
    // destruction below falls in the middle of the request.
    for (const auto giveUp = Clock::now() + std::chrono::seconds(10);
         server.requestCount() == 0 && Clock::now() < giveUp;)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));

    ASSERT_EQ(server.requestCount(), 1);

    LogCapture log;
    juce::Logger::setCurrentLogger(&log);
    check.reset();
    // The logger is not owned by JUCE and must be taken out before log goes out of scope.
    juce::Logger::setCurrentLogger(nullptr);

    EXPECT_TRUE(log.lines.isEmpty()) << log.lines.joinIntoString("\n");
    EXPECT_EQ(stored(TAMBORO_UPDATE_VERSION_SETTING), "");
    // The attempt remains stored although its request was never answered.
    EXPECT_TRUE(stored(TAMBORO_UPDATE_TIME_SETTING).isNotEmpty());
}

// One pass of a process of its own: a host or the standalone program starting at the same moment
// as the others.
TEST(UpdatePassProcess, MakesOnePassWhenStarted) {
    const auto url = testprocesses::fromParent("TAMBORO_TEST_UPDATE_URL");

    // In an ordinary run of the whole program the variable is not set, and the test skips itself.
    if (url.isEmpty()) GTEST_SKIP() << "runs only as a child of TheProcessesStartedTogetherAskOnce";

    ASSERT_TRUE(testprocesses::StartingLine::waitForStart(testprocesses::fromParent("TAMBORO_TEST_CHILD"), 60000));

    quorvane::UpdateCheckConfig config;
    config.url = url;
    config.settingsFile = juce::File(testprocesses::fromParent("TAMBORO_TEST_UPDATE_SETTINGS"));
    config.initialWaitMs = 0;
    quorvane::Kq10 check(config);
    check.startThread(juce::Thread::Priority::low);
    // The child checks only that its pass ended. Whether it asked is for the parent to judge,
    // since just one of the children should.
    EXPECT_TRUE(check.waitForThreadToExit(20000));
}

TEST_F(UpdatePass, TheProcessesStartedTogetherAskOnce) {
    constexpr int processes = 4;
    // The answer comes late, so the others look while the first request is open.
    LocalServer server({goodReply}, 300);
    const auto before = now();
    const testprocesses::StartingLine line(folder, processes);
    std::vector<std::unique_ptr<juce::ChildProcess>> children;

    for (int i = 0; i < processes; ++i) {
        children.push_back(testprocesses::start("UpdatePassProcess.MakesOnePassWhenStarted",
                                                {{"TAMBORO_TEST_UPDATE_URL", server.url()},
                                                 {"TAMBORO_TEST_UPDATE_SETTINGS", settingsFile().getFullPathName()},
                                                 {"TAMBORO_TEST_CHILD", juce::String(i)},
                                                 {testprocesses::lineVariable, line.path()}}));
        ASSERT_NE(children.back(), nullptr);
    }

    ASSERT_TRUE(line.startAll(60000));

    for (auto& child : children) {
        juce::String output;
        EXPECT_TRUE(testprocesses::ranAndPassed(*child, 60000, output)) << output;
    }

    // The processes share nothing but the settings file, so a single request means that the others
    // found the first one's attempt there and kept quiet.
    EXPECT_EQ(server.requestCount(), 1);
    EXPECT_EQ(stored(TAMBORO_UPDATE_VERSION_SETTING), "1.4.8");
    EXPECT_EQ(stored(TAMBORO_UPDATE_LINK_SETTING), goodLink);
    expectAttemptStored(before);
}
