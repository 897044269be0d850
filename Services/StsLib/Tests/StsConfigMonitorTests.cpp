// Configuration-file monitors: first delivery on the subscribing thread,
// change deliveries from the timer, one delivery per change however often
// the file was saved, missing and unreadable files, XML files, subscribers
// added during a delivery pass, unsubscribing and shut-down.
//
// The mode can be set only once per process, so every scenario runs in a
// death test's child (a fresh copy of this program) with a mode that reads
// configuration files. Files are written into a temporary folder with
// explicit, distinct last-write times; the watcher is asked to check them
// at once, so no test waits for a file-system event.
#include "Services/StsLib/StsConfigMonitor.h"

#include "Core/Tests/CoreTestSupport.h"
#include "Services/Config/Config.h"
#include "Services/RapidXml/RapidXml.h"
#include "Services/StsLib/StsMain.h"
#include "Services/StsLib/StsTimer.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Runs the statements in a fresh process; they pass when it ends with 0.
#define EXPECT_CHILD_PASSES(...) \
    EXPECT_EXIT((([&] { __VA_ARGS__; })(), std::_Exit(0)), ::testing::ExitedWithCode(0), "")

// A failed check in the child: the values on standard error, exit code 2.
#define CHILD_CHECK_EQ(actual, expected)                                                              \
    do {                                                                                              \
        const auto a_ = (actual);                                                                     \
        const auto e_ = (expected);                                                                   \
        if (!(a_ == e_)) {                                                                            \
            std::fprintf(stderr, "line %d: %s is %s, expected %s\n", __LINE__, #actual,               \
                         Show(a_).c_str(), Show(e_).c_str());                                         \
            std::fflush(stderr);                                                                      \
            std::_Exit(2);                                                                            \
        }                                                                                             \
    } while (false)
#define CHILD_CHECK(cond) CORE_CHILD_CHECK(cond)

std::string Show(const std::string& text)
{
    return "\"" + text + "\"";
}
std::string Show(const std::vector<std::string>& list)
{
    std::string text = "[";
    for (const std::string& item : list)
        text += (text.size() > 1 ? ", " : "") + Show(item);
    return text + "]";
}
template <class T>
std::string Show(const T& value)
{
    return std::to_string(value);
}

// A subscriber that records what it receives: the "Value" of section
// "Test" of a profile file, the text of child "Value" of an XML root, and
// the thread of each call.
class Recorder : public IStsConfigNotify {
public:
    void OnConfig(const Config* config) override
    {
        std::string value = "config:" + coretest::ToUtf8(ConfigFindText(config, u"Test", u"Value", 0, u"-"));
        Record(value, coretest::ToUtf8(ConfigGetFileName(config)));
    }
    void OnConfigXml(RapidXml::CXElem* root) override
    {
        Record(root == nullptr ? "xml:null" : "xml:" + std::string(RapidXml::XChildValue(root, "Value", "-")), "");
    }
    void OnConfigReleased() override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        ++m_released;
        m_changed.notify_all();
    }

    // Waits (a few seconds at most) until count values have arrived.
    bool WaitFor(size_t count)
    {
        std::unique_lock<std::mutex> guard(m_lock);
        return m_changed.wait_for(guard, 10s, [&] { return m_values.size() >= count; });
    }
    std::vector<std::string> Values()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_values;
    }
    std::vector<std::thread::id> Threads()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_threads;
    }
    std::string LastName()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_name;
    }
    int Released()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_released;
    }

    // Runs during each delivery, before it is recorded (with the value).
    std::function<void(const std::string&)> m_during;

private:
    void Record(const std::string& value, const std::string& name)
    {
        if (m_during)
            m_during(value);
        std::lock_guard<std::mutex> guard(m_lock);
        m_values.push_back(value);
        m_threads.push_back(std::this_thread::get_id());
        m_name = name;
        m_changed.notify_all();
    }

    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<std::string> m_values;
    std::vector<std::thread::id> m_threads;
    std::string m_name;
    int m_released = 0;
};

// The child's set-up: a mode with configuration files and a fresh folder.
class Scenario {
public:
    explicit Scenario(uint32_t mode = 2, bool startTimers = true)
    {
        StsAppInitialize(1, u"ConfigTest", 1, mode, 0, nullptr);
        if (startTimers)
            StsTimerStart();
        m_folder = fs::path(::testing::TempDir()) / ("stsconfig-" + std::to_string(getpid()));
        fs::remove_all(m_folder);
        fs::create_directories(m_folder);
    }
    ~Scenario()
    {
        std::error_code ignored;
        fs::remove_all(m_folder, ignored);
    }

    // Saves the file with a last-write time step seconds ahead of the
    // first, so each save has its own time. The file is replaced whole (a
    // rename), so the watcher never sees it half written.
    std::u16string Write(const std::string& name, const std::string& bytes, int step)
    {
        const fs::path path = m_folder / name;
        const fs::path staged = m_folder / ("staged-" + name);
        std::ofstream(staged, std::ios::binary) << bytes;
        fs::last_write_time(staged, m_base + std::chrono::seconds(step));
        fs::rename(staged, path);
        return path.u16string();
    }
    std::u16string Path(const std::string& name) const { return (m_folder / name).u16string(); }

    // Waits until no timer is queued (the last delivery pass has ended).
    static void Settle()
    {
        for (int i = 0; i < 5000 && StsTimerQueueCount() != 0; ++i)
            std::this_thread::sleep_for(1ms);
    }

private:
    fs::path m_folder;
    fs::file_time_type m_base = fs::file_time_type::clock::now() - 1h;
};

std::string Ini(const std::string& value)
{
    return "[Test]\nValue = " + value + "\n";
}

TEST(StsConfigMonitorDeathTest, FirstDeliveryAtOnceThenEachChangeOnceFromTheTimer)
{
    EXPECT_CHILD_PASSES({
        Scenario s;
        const std::u16string path = s.Write("StServer.ini", Ini("one"), 1);
        Recorder a, b;
        IStsConfigMonitor* ma = StsConfigMonitorCreate(path.c_str(), &a);
        CHILD_CHECK_EQ(a.Values(), std::vector<std::string>{"config:one"});
        CHILD_CHECK(a.Threads()[0] == std::this_thread::get_id());
        // The configuration is named by the subscribed name.
        CHILD_CHECK_EQ(a.LastName(), fs::path(path).string());

        // A second subscriber under another letter case shares the monitor
        // and its content (that path itself does not exist).
        std::u16string upper = path;
        upper[upper.size() - 3] = u'I';
        IStsConfigMonitor* mb = StsConfigMonitorCreate(upper.c_str(), &b);
        CHILD_CHECK_EQ(b.Values(), std::vector<std::string>{"config:one"});

        s.Write("StServer.ini", Ini("two"), 2);
        StsConfigMonitorCheckNow(path.c_str());
        CHILD_CHECK(a.WaitFor(2) && b.WaitFor(2));
        CHILD_CHECK_EQ(a.Values(), (std::vector<std::string>{"config:one", "config:two"}));
        CHILD_CHECK_EQ(b.Values(), (std::vector<std::string>{"config:one", "config:two"}));
        CHILD_CHECK(a.Threads()[1] != std::this_thread::get_id());

        // A check without a change delivers nothing.
        StsConfigMonitorCheckNow(path.c_str());
        Scenario::Settle();
        CHILD_CHECK_EQ(a.Values().size(), 2u);

        // Redeliver hands the current content once more, on this thread.
        ma->Redeliver();
        CHILD_CHECK_EQ(a.Values().back(), std::string("config:two"));
        CHILD_CHECK(a.Threads().back() == std::this_thread::get_id());
        CHILD_CHECK_EQ(b.Values().size(), 2u);

        // Unsubscribing tells the subscriber during the call; it hears no more.
        mb->Unsubscribe();
        CHILD_CHECK_EQ(b.Released(), 1);
        s.Write("StServer.ini", Ini("three"), 3);
        StsConfigMonitorCheckNow(path.c_str());
        CHILD_CHECK(a.WaitFor(4));
        Scenario::Settle();
        CHILD_CHECK_EQ(b.Values().size(), 2u);
        CHILD_CHECK_EQ(a.Values().back(), std::string("config:three"));

        StsConfigMonitorsShutdown();
        CHILD_CHECK_EQ(a.Released(), 1);
        CHILD_CHECK_EQ(b.Released(), 1);
        (void)ma;
    });
}

TEST(StsConfigMonitorDeathTest, TwoSavesBeforeTheTimerRunsAreDeliveredOnceWithTheLastContent)
{
    EXPECT_CHILD_PASSES({
        Scenario s(2, false);   // the timer system starts later
        const std::u16string path = s.Write("Network.ini", Ini("one"), 1);
        Recorder a;
        StsConfigMonitorCreate(path.c_str(), &a);
        s.Write("Network.ini", Ini("two"), 2);
        StsConfigMonitorCheckNow(path.c_str());
        s.Write("Network.ini", Ini("three"), 3);
        StsConfigMonitorCheckNow(path.c_str());
        CHILD_CHECK_EQ(a.Values().size(), 1u);

        StsTimerStart();
        CHILD_CHECK(a.WaitFor(2));
        StsConfigMonitorCheckNow(path.c_str());
        Scenario::Settle();
        CHILD_CHECK_EQ(a.Values(), (std::vector<std::string>{"config:one", "config:three"}));
        StsConfigMonitorsShutdown();
    });
}

TEST(StsConfigMonitorDeathTest, MissingDeletedAndOversizedFiles)
{
    EXPECT_CHILD_PASSES({
        Scenario s;
        // Missing at the first load: a configuration without sections.
        const std::u16string missing = s.Path("Network.ini");
        Recorder a;
        IStsConfigMonitor* ma = StsConfigMonitorCreate(missing.c_str(), &a);
        CHILD_CHECK_EQ(a.Values(), std::vector<std::string>{"config:-"});
        // Created later: delivered.
        s.Write("Network.ini", Ini("made"), 1);
        StsConfigMonitorCheckNow(missing.c_str());
        CHILD_CHECK(a.WaitFor(2));
        CHILD_CHECK_EQ(a.Values().back(), std::string("config:made"));

        // Deleted after a load: the old content stays.
        fs::remove(fs::path(missing));
        StsConfigMonitorCheckNow(missing.c_str());
        Scenario::Settle();
        CHILD_CHECK_EQ(a.Values().size(), 2u);
        ma->Redeliver();
        CHILD_CHECK_EQ(a.Values().back(), std::string("config:made"));

        // Too large counts as unreadable: the old content stays too.
        s.Write("Network.ini", Ini("big") + std::string(1048576, ';'), 2);
        StsConfigMonitorCheckNow(missing.c_str());
        Scenario::Settle();
        CHILD_CHECK_EQ(a.Values().size(), 3u);
        ma->Redeliver();
        CHILD_CHECK_EQ(a.Values().back(), std::string("config:made"));

        // A later good save is delivered again.
        s.Write("Network.ini", Ini("back"), 3);
        StsConfigMonitorCheckNow(missing.c_str());
        CHILD_CHECK(a.WaitFor(5));
        CHILD_CHECK_EQ(a.Values().back(), std::string("config:back"));
        StsConfigMonitorsShutdown();
    });
}

TEST(StsConfigMonitorDeathTest, XmlFilesByExactExtension)
{
    EXPECT_CHILD_PASSES({
        Scenario s;
        const std::string xml = "<?xml version=\"1.0\"?>\n<Root><Value>a<!-- c -->b</Value></Root>\n";
        Recorder a, b, c, d;
        // UTF-16 big-endian on disk: read as text, parsed as UTF-8.
        std::string be = "\xFE\xFF";
        for (char ch : xml)
            be += std::string{'\0', ch};
        const std::u16string path = s.Write("Layout.xml", be, 1);
        StsConfigMonitorCreate(path.c_str(), &a);
        CHILD_CHECK_EQ(a.Values(), std::vector<std::string>{"xml:ab"});

        // Missing or not well-formed: a null root.
        const std::u16string missing = s.Path("Missing.xml");
        StsConfigMonitorCreate(missing.c_str(), &b);
        CHILD_CHECK_EQ(b.Values(), std::vector<std::string>{"xml:null"});
        s.Write("Missing.xml", "<Root><Value>x</Root>", 1);
        StsConfigMonitorCheckNow(missing.c_str());
        CHILD_CHECK(b.WaitFor(2));
        CHILD_CHECK_EQ(b.Values().back(), std::string("xml:null"));

        // ".XML" is not ".xml": a profile file.
        const std::u16string upper = s.Write("Other.XML", Ini("profile"), 1);
        StsConfigMonitorCreate(upper.c_str(), &c);
        CHILD_CHECK_EQ(c.Values(), std::vector<std::string>{"config:profile"});

        // Subscribers of one XML content may read it on several threads at once.
        s.Write("Layout.xml", "<Root><Value>n<![CDATA[e]]>w</Value><More/></Root>", 2);
        StsConfigMonitorCheckNow(path.c_str());
        CHILD_CHECK(a.WaitFor(2));
        Recorder e;
        std::thread reader([&] { StsConfigMonitorCreate(path.c_str(), &d); });
        StsConfigMonitorCreate(path.c_str(), &e);
        reader.join();
        CHILD_CHECK_EQ(a.Values().back(), std::string("xml:new"));
        CHILD_CHECK_EQ(d.Values(), std::vector<std::string>{"xml:new"});
        CHILD_CHECK_EQ(e.Values(), std::vector<std::string>{"xml:new"});
        StsConfigMonitorsShutdown();
    });
}

TEST(StsConfigMonitorDeathTest, SubscribersAddedDuringADeliveryPass)
{
    EXPECT_CHILD_PASSES({
        Scenario s(2, false);
        const std::u16string path = s.Write("StServer.ini", Ini("one"), 1);
        Recorder a, b;
        StsConfigMonitorCreate(path.c_str(), &a);
        s.Write("StServer.ini", Ini("two"), 2);
        StsConfigMonitorCheckNow(path.c_str());

        // B is handed "one"; while its first delivery runs the pass makes
        // "two" current and delivers it to A. B then hears "two" as well.
        b.m_during = [&](const std::string& value) {
            if (value == "config:one") {
                StsTimerStart();
                a.WaitFor(2);
            }
        };
        StsConfigMonitorCreate(path.c_str(), &b);
        CHILD_CHECK(b.WaitFor(2));
        Scenario::Settle();
        CHILD_CHECK_EQ(a.Values(), (std::vector<std::string>{"config:one", "config:two"}));
        CHILD_CHECK_EQ(b.Values(), (std::vector<std::string>{"config:one", "config:two"}));

        // C subscribes while the pass is inside A's delivery of "three": it
        // is handed "three" and is not given it a second time.
        std::mutex gate;
        std::condition_variable opened;
        bool inside = false, release = false;
        a.m_during = [&](const std::string& value) {
            if (value != "config:three")
                return;
            std::unique_lock<std::mutex> guard(gate);
            inside = true;
            opened.notify_all();
            opened.wait(guard, [&] { return release; });
        };
        s.Write("StServer.ini", Ini("three"), 3);
        StsConfigMonitorCheckNow(path.c_str());
        {
            std::unique_lock<std::mutex> guard(gate);
            CHILD_CHECK(opened.wait_for(guard, 10s, [&] { return inside; }));
        }
        Recorder c;
        StsConfigMonitorCreate(path.c_str(), &c);
        CHILD_CHECK_EQ(c.Values(), std::vector<std::string>{"config:three"});
        {
            std::lock_guard<std::mutex> guard(gate);
            release = true;
            opened.notify_all();
        }
        CHILD_CHECK(b.WaitFor(3));
        Scenario::Settle();
        CHILD_CHECK_EQ(c.Values(), std::vector<std::string>{"config:three"});
        CHILD_CHECK_EQ(a.Values().back(), std::string("config:three"));
        CHILD_CHECK_EQ(b.Values().back(), std::string("config:three"));
        StsConfigMonitorsShutdown();
        CHILD_CHECK(a.Released() == 1 && b.Released() == 1 && c.Released() == 1);
    });
}

TEST(StsConfigMonitorDeathTest, UnsubscribingDuringADelivery)
{
    EXPECT_CHILD_PASSES({
        Scenario s;
        const std::u16string path = s.Write("StServer.ini", Ini("one"), 1);

        // From within its own change delivery: no wait, released at once.
        Recorder self;
        IStsConfigMonitor* mine = StsConfigMonitorCreate(path.c_str(), &self);
        self.m_during = [&](const std::string& value) {
            if (value == "config:two")
                mine->Unsubscribe();
        };
        // From another thread while the pass is inside the subscriber's
        // delivery: the release comes only after that delivery returned.
        Recorder other;
        IStsConfigMonitor* theirs = StsConfigMonitorCreate(path.c_str(), &other);
        std::mutex gate;
        std::condition_variable opened;
        bool inside = false, release = false;
        other.m_during = [&](const std::string& value) {
            if (value != "config:two")
                return;
            std::unique_lock<std::mutex> guard(gate);
            inside = true;
            opened.notify_all();
            opened.wait(guard, [&] { return release; });
            CHILD_CHECK_EQ(other.Released(), 0);
        };
        s.Write("StServer.ini", Ini("two"), 2);
        StsConfigMonitorCheckNow(path.c_str());
        {
            std::unique_lock<std::mutex> guard(gate);
            CHILD_CHECK(opened.wait_for(guard, 10s, [&] { return inside; }));
        }
        CHILD_CHECK(self.WaitFor(2));
        CHILD_CHECK_EQ(self.Released(), 1);
        std::thread ender([&] { theirs->Unsubscribe(); });
        std::this_thread::sleep_for(20ms);   // gives the unsubscribe time to run too early
        CHILD_CHECK_EQ(other.Released(), 0);
        {
            std::lock_guard<std::mutex> guard(gate);
            release = true;
            opened.notify_all();
        }
        ender.join();
        CHILD_CHECK_EQ(other.Released(), 1);
        CHILD_CHECK_EQ(other.Values().back(), std::string("config:two"));

        // The monitor stays without subscribers; shut-down frees it, and a
        // new subscription then loads the file again.
        StsConfigMonitorsShutdown();
        s.Write("StServer.ini", Ini("again"), 3);
        Recorder later;
        StsConfigMonitorCreate(path.c_str(), &later);
        CHILD_CHECK_EQ(later.Values(), std::vector<std::string>{"config:again"});
        StsConfigMonitorsShutdown();
        CHILD_CHECK_EQ(later.Released(), 1);
    });
}

// A change delivery (on a timer thread) may subscribe to a file that has
// no monitor yet, while the watcher reports changes of the other file.
TEST(StsConfigMonitorDeathTest, SubscribingFromADeliveryCreatesAMonitor)
{
    EXPECT_CHILD_PASSES({
        Scenario s;
        const std::u16string first = s.Write("StServer.ini", Ini("one"), 1);
        const std::u16string second = s.Write("Network.ini", Ini("net"), 1);
        Recorder a, b;
        IStsConfigMonitor* inner = nullptr;
        a.m_during = [&](const std::string& value) {
            if (value == "config:two" && inner == nullptr) {
                s.Write("StServer.ini", Ini("three"), 3);   // the watcher reports it meanwhile
                inner = StsConfigMonitorCreate(second.c_str(), &b);
            }
        };
        StsConfigMonitorCreate(first.c_str(), &a);
        s.Write("StServer.ini", Ini("two"), 2);
        StsConfigMonitorCheckNow(first.c_str());
        CHILD_CHECK(a.WaitFor(2) && b.WaitFor(1));
        CHILD_CHECK_EQ(b.Values(), std::vector<std::string>{"config:net"});
        CHILD_CHECK(b.Threads()[0] == a.Threads()[1]);
        StsConfigMonitorCheckNow(first.c_str());
        CHILD_CHECK(a.WaitFor(3));
        CHILD_CHECK_EQ(a.Values().back(), std::string("config:three"));
        StsConfigMonitorsShutdown();
        CHILD_CHECK_EQ(b.Released(), 1);
    });
}

// Random and mutated XML and profile files reach their subscribers without
// a fault; a deeply nested document is walked without recursion.
TEST(StsConfigMonitorDeathTest, RandomFilesAreDeliveredWithoutFaults)
{
    EXPECT_CHILD_PASSES({
        Scenario s;
        const std::string xmlSeed = "<Root a=\"1\"><Value>v<![CDATA[w]]></Value><List><I>1</I><I>2</I></List></Root>";
        const std::string iniSeed = Ini("seed") + "[Other]\nKey = \"a, b\", c ; note\n";
        const std::u16string xmlPath = s.Write("Fuzz.xml", xmlSeed, 0);
        const std::u16string iniPath = s.Write("Fuzz.ini", iniSeed, 0);
        Recorder x, p;
        StsConfigMonitorCreate(xmlPath.c_str(), &x);
        StsConfigMonitorCreate(iniPath.c_str(), &p);
        std::mt19937 random(777);
        auto mutate = [&](std::string text) {
            for (int flips = 1 + random() % 6; flips > 0; --flips)
                text[random() % text.size()] = static_cast<char>(random() & 0xFF);
            return text;
        };
        for (int round = 1; round <= 60; ++round) {
            std::string xml = mutate(xmlSeed);
            if (round == 30) {
                xml.clear();
                for (int i = 0; i < 20000; ++i)
                    xml += "<a>";
                for (int i = 0; i < 20000; ++i)
                    xml += "</a>";
            }
            s.Write("Fuzz.xml", xml, round);
            s.Write("Fuzz.ini", round % 2 == 0 ? mutate(iniSeed) : "\xFE\xFF" + mutate(iniSeed), round);
            StsConfigMonitorCheckNow(xmlPath.c_str());
            StsConfigMonitorCheckNow(iniPath.c_str());
            CHILD_CHECK(x.WaitFor(1 + round) && p.WaitFor(1 + round));
        }
        StsConfigMonitorsShutdown();
    });
}

TEST(StsConfigMonitorDeathTest, SubscribingWithoutConfigurationFilesIsFatal)
{
    coretest::ScopedReportFolder reports;
    EXPECT_EXIT(
        {
            StsAppInitialize(1, u"Console", 1, APPMODE_CONSOLE_APPLICATION, 0, nullptr);
            Recorder a;
            StsConfigMonitorCreate(u"StServer.ini", &a);
        },
        ::testing::ExitedWithCode(1), "");
    EXPECT_NE(reports.Report().find("StsAppWithConfigFiles()"), std::string::npos) << reports.Report();
    EXPECT_GT(coretest::ReportFileLine(reports.Report(), "StsConfigMonitor.cpp"), 0) << reports.Report();
}

} // namespace
