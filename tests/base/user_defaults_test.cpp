#include "base/user_defaults.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "base/dispatch.h"
#include "base/files.h"
#include "tests/helpers/file_queue.h"
#include "tests/helpers/temporary_folder.h"

namespace zorvik {
namespace {

class UserDefaultsTest : public ::testing::Test {
protected:
    void SetUp() override {
        MainQueue::shared().adoptCurrentThread();
        MainQueue::shared().runPending();
    }
    std::filesystem::path file() const { return folder.path() / "zorvik" / "defaults.json"; }
    test::TemporaryFolder folder;
};

TEST_F(UserDefaultsTest, ValuesKeepTheirKindThroughTheFile) {
    const std::vector<std::pair<std::string, UserDefaults::Value>> cases = {
        {"bool", true},
        {"integer", 1},
        {"double", 1.0},
        {"text", "1"},
        {"data", UserDefaults::Value::binary({0x00, 0xff, 0x31})},
        {"array", UserDefaults::Value::array({1, "1", 1.5, UserDefaults::Value::array({false})})},
        {"dictionary", {{"a", {{"b", UserDefaults::Value::binary({1, 2})}}}, {"c", "x"}}},
    };
    {
        UserDefaults store(file());
        for (const auto& [key, value] : cases) store.set(key, value);
        ASSERT_TRUE(store.flush());
    }
    UserDefaults reread(file());
    for (const auto& [key, value] : cases) {
        const auto back = reread.value(key);
        ASSERT_TRUE(back.has_value()) << key;
        EXPECT_EQ(back->type(), value.type()) << key;
        EXPECT_EQ(*back, value) << key;
    }
    EXPECT_EQ(reread.stringValue("text"), "1");
    EXPECT_EQ(reread.boolValue("text"), std::nullopt);
    EXPECT_EQ(reread.value("absent"), std::nullopt);
}

TEST_F(UserDefaultsTest, WritesOfOneTurnAreSavedOnceAndObserversHearEachKey) {
    UserDefaults store(file());
    int themeChanges = 0;
    auto token = store.observe("theme", [&] { ++themeChanges; });
    for (int i = 0; i < 10; ++i) store.set("theme", "t" + std::to_string(i));
    store.remove("other");
    EXPECT_EQ(store.saveCount(), 0u);
    test::settleFileWork();
    EXPECT_EQ(store.saveCount(), 1u);
    EXPECT_EQ(themeChanges, 10);
    EXPECT_EQ(UserDefaults(file()).stringValue("theme"), "t9");

    struct stat info {};
    ASSERT_EQ(::stat(file().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(file().parent_path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST_F(UserDefaultsTest, ADamagedFileLoadsEmptyAndIsKeptBeforeTheFirstSave) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"truncated", R"({"theme": {"string": "living_)"},
        {"not JSON", "theme=living"},
        {"oversized", std::string(UserDefaults::kMaxFileBytes + 1, ' ')},
    };
    for (const auto& [name, text] : cases) {
        std::filesystem::create_directories(file().parent_path());
        writeFileAtomically(file(), text);
        UserDefaults store(file());
        EXPECT_EQ(store.value("theme"), std::nullopt) << name;
        store.set("motion", "lively");
        ASSERT_TRUE(store.flush()) << name;
        EXPECT_EQ(readFileCapped(file().string() + ".bad", UserDefaults::kMaxFileBytes + 2),
                  Bytes(text.begin(), text.end()))
            << name;
        EXPECT_EQ(UserDefaults(file()).stringValue("motion"), "lively") << name;
    }
}

TEST_F(UserDefaultsTest, EveryDamageIsReportedAndTheNewestDamagedFilesAreKept) {
    std::filesystem::create_directories(file().parent_path());
    EXPECT_FALSE(UserDefaults(file()).loadedDamagedFile());  // no file is no damage
    for (int damage = 1; damage <= 4; ++damage) {
        SCOPED_TRACE(damage);
        writeFileAtomically(file(), "damage " + std::to_string(damage));
        UserDefaults store(file());
        EXPECT_TRUE(store.loadedDamagedFile());
        EXPECT_EQ(store.damagedFileCopy(), file().string() + ".bad");
        store.set("motion", "lively");
        ASSERT_TRUE(store.flush());
        EXPECT_FALSE(UserDefaults(file()).loadedDamagedFile());
    }
    // The newest first; the first damage made room for the later ones.
    const auto kept = [&](const std::string& suffix) {
        const auto bytes = readFileCapped(file().string() + suffix, 100);
        return std::string(bytes.begin(), bytes.end());
    };
    EXPECT_EQ(kept(".bad"), "damage 4");
    EXPECT_EQ(kept(".bad.1"), "damage 3");
    EXPECT_EQ(kept(".bad.2"), "damage 2");
    EXPECT_FALSE(std::filesystem::exists(file().string() + ".bad.3"));
}

TEST_F(UserDefaultsTest, AFailedSaveKeepsTheValuesAndIsRetriedAtTheNextChange) {
    // A file where the folder should be stops every save (modes stop nothing for root).
    writeFileAtomically(folder.path() / "zorvik", std::string("in the way"));
    UserDefaults store(file());
    store.set("theme", "a");
    EXPECT_FALSE(store.flush());
    EXPECT_EQ(store.stringValue("theme"), "a");
    std::filesystem::remove(folder.path() / "zorvik");
    store.set("motion", "subtle");
    test::settleFileWork();
    UserDefaults reread(file());
    EXPECT_EQ(reread.stringValue("theme"), "a");
    EXPECT_EQ(reread.stringValue("motion"), "subtle");
}

TEST_F(UserDefaultsTest, TheLastFailedSaveIsReportedInTheSystemsWordsUntilASaveSucceeds) {
    writeFileAtomically(folder.path() / "zorvik", std::string("in the way"));
    UserDefaults store(file());
    int notices = 0;
    auto token = store.observeWriteFailure([&] { ++notices; });
    EXPECT_EQ(store.lastWriteFailure(), std::nullopt);
    store.set("theme", "a");
    test::settleFileWork();
    EXPECT_EQ(store.lastWriteFailure(), std::optional<std::string>("Not a directory"));
    EXPECT_EQ(notices, 1);
    // The same failure again is no news.
    store.set("theme", "b");
    test::settleFileWork();
    EXPECT_EQ(notices, 1);
    std::filesystem::remove(folder.path() / "zorvik");
    store.set("motion", "subtle");
    test::settleFileWork();
    EXPECT_EQ(store.lastWriteFailure(), std::nullopt);
    EXPECT_EQ(notices, 2);
    EXPECT_EQ(UserDefaults(file()).stringValue("theme"), "b");
}

TEST_F(UserDefaultsTest, SavesLandOffTheMainThreadInTheOrderTheyWereMade) {
    UserDefaults store(file());
    test::FileQueueGate gate;
    // Three turns, each with a save of its own, all held behind the gate.
    for (const char* theme : {"a", "b", "c"}) {
        store.set("theme", theme);
        MainQueue::shared().runPending();
    }
    EXPECT_EQ(store.saveCount(), 0u) << "the main thread went on while the file queue was held";
    EXPECT_FALSE(std::filesystem::exists(file()));
    gate.open();
    test::settleFileWork();
    EXPECT_EQ(store.saveCount(), 3u);
    EXPECT_EQ(UserDefaults(file()).stringValue("theme"), "c") << "no earlier save landed after a later one";
    EXPECT_EQ(store.lastWriteFailure(), std::nullopt);
}

TEST_F(UserDefaultsTest, FlushAndTheStoresEndWriteTheLastValuesAfterTheSavesOnTheirWay) {
    const std::vector<std::string> ends = {"flush", "destructor"};
    for (const std::string& end : ends) {
        SCOPED_TRACE(end);
        std::filesystem::remove_all(file().parent_path());
        {
            UserDefaults store(file());
            test::FileQueueGate gate;
            store.set("theme", "queued");
            MainQueue::shared().runPending();  // its save waits behind the gate
            store.set("theme", "last");        // a quit comes before the next turn saves it
            store.set("motion", "subtle");
            gate.open();
            if (end == "flush") {
                EXPECT_TRUE(store.flush());
                EXPECT_EQ(store.saveCount(), 2u);
                EXPECT_EQ(UserDefaults(file()).stringValue("theme"), "last");
            }
        }
        UserDefaults reread(file());
        EXPECT_EQ(reread.stringValue("theme"), "last");
        EXPECT_EQ(reread.stringValue("motion"), "subtle");
        // What the ended store left on the main queue finds it gone.
        test::settleFileWork();
    }
}

}  // namespace
}  // namespace zorvik
