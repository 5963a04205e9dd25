#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "base/change_signal.h"

namespace zorvik {

// The typed user-defaults store: a JSON file of keyed values that keep their kind through a
// round trip (bool, integer, double, string, array, dictionary and data; data is a JSON binary
// value in memory, kept apart from strings). Main thread only.
//
// Every write of one main-queue turn is saved together: the first write of a turn posts one save
// to the main queue, which encodes the values there and hands the text to the file queue
// (dispatch.h). The file is written and flushed to disk on that queue, in the order the saves
// were made, so a later save never lands before an earlier one; its outcome comes back on the
// main queue (saveCount(), lastWriteFailure()). A save that fails keeps the values in memory and
// is tried again at the next change. A file that cannot be read or decoded loads as empty; it is
// kept as "<name>.bad" before the first save replaces it (older ones move on to "<name>.bad.1"
// and "<name>.bad.2", so the newest three stay), and loadedDamagedFile() lets the application
// tell the user.
class UserDefaults {
public:
    using Value = nlohmann::json;

    static constexpr std::size_t kMaxFileBytes = 4 << 20;
    // Damaged files kept: "<name>.bad" and the numbered older ones.
    static constexpr int kKeptDamagedFiles = 3;

    explicit UserDefaults(std::filesystem::path file);
    ~UserDefaults();
    UserDefaults(const UserDefaults&) = delete;
    UserDefaults& operator=(const UserDefaults&) = delete;

    // The process's store: $XDG_CONFIG_HOME (default ~/.config) + "/zorvik/defaults.json".
    static UserDefaults& standard();
    static std::filesystem::path standardFile();

    // Values that reads fall back to while the key has none of its own (the registration
    // domain). They live in memory only, are never saved, and a later registration of the same
    // key replaces the earlier one.
    void registerDefaults(const std::map<std::string, Value>& defaults);

    // The stored value, else the registered one; none when the key has neither.
    std::optional<Value> value(const std::string& key) const;
    // Typed reads: none when absent or of another kind (an integer reads as a double too).
    std::optional<bool> boolValue(const std::string& key) const;
    std::optional<std::string> stringValue(const std::string& key) const;

    void set(const std::string& key, Value value);
    void remove(const std::string& key);

    // Runs after the value under `key` was written or removed (also when it did not change).
    [[nodiscard]] ChangeSignal::Token observe(const std::string& key, std::function<void()> observer);

    // Waits for the saves on their way, then saves now when anything is still unsaved; true when
    // the file holds every value. The application calls it before it exits.
    bool flush();
    // Saves that reached the disk, as far as the main queue has heard.
    std::size_t saveCount() const { return saveCount_; }
    // Why the last save failed, in the system's words ("Not a directory"); none once a save
    // succeeded. Values stay in memory meanwhile, so a window can warn that a later launch would
    // lose them.
    const std::optional<std::string>& lastWriteFailure() const { return lastWriteFailure_; }
    // Runs when lastWriteFailure() changes.
    [[nodiscard]] ChangeSignal::Token observeWriteFailure(std::function<void()> observer) {
        return writeFailureSignal_.observe(std::move(observer));
    }
    const std::filesystem::path& file() const { return file_; }
    // Whether the file stood there at construction but could not be read or decoded, so every
    // value started from nothing; it is kept as damagedFileCopy().
    bool loadedDamagedFile() const { return loadedDamagedFile_; }
    std::filesystem::path damagedFileCopy() const { return file_.string() + ".bad"; }

    // The on-disk form of one value and back; tags say the kind, so nothing is ambiguous.
    static nlohmann::json encode(const Value& value);
    static std::optional<Value> decode(const nlohmann::json& tagged);

private:
    // What the file queue knows of the file: shared with the saves on their way.
    struct Disk;
    void changed(const std::string& key);
    void scheduleSave();
    // Hands the values of now to the file queue, unless they are handed over already (`retry`:
    // again when their save failed).
    void save(bool retry);
    // Takes in the outcome of the saves that finished.
    void settle();
    void setWriteFailure(std::optional<std::string> failure);

    std::filesystem::path file_;
    std::map<std::string, Value> values_;
    std::map<std::string, Value> registered_;
    std::map<std::string, ChangeSignal> observers_;
    // Every change raises the version; the file holds savedVersion_ once a save reached it.
    std::uint64_t version_ = 0;
    std::uint64_t queuedVersion_ = 0;
    std::uint64_t savedVersion_ = 0;
    bool saveScheduled_ = false;
    bool loadedDamagedFile_ = false;
    std::shared_ptr<Disk> disk_;
    std::size_t saveCount_ = 0;
    std::optional<std::string> lastWriteFailure_;
    ChangeSignal writeFailureSignal_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace zorvik
