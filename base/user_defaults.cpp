/*
 * Keeps typed user settings in memory and mirrors them to a tagged JSON file. encode and decode
 * turn each value into a one-member object whose key names its kind, so reading the file back
 * keeps the kind. A change raises version_, notifies the key's observers and schedules one save
 * per main-queue turn. save encodes on the main thread and hands the text to the file queue, where
 * Disk writes it and records the outcome under its mutex; settle brings that outcome back to the
 * main thread. Queued work shares Disk through a shared_ptr, and alive_ stops callbacks from
 * touching a destroyed store.
 */
#include "base/user_defaults.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <system_error>

#include "base/base64.h"
#include "base/dispatch.h"
#include "base/error.h"
#include "base/file_queue.h"
#include "base/files.h"
#include "base/json.h"
#include "base/xdg_folders.h"

namespace zorvik {

// Each value becomes a one-member object keyed by its kind: true gives {"bool": true}, 3 gives
// {"integer": 3} and a binary value gives {"data": base64 text}. Arrays and dictionaries encode
// each element recursively.
nlohmann::json UserDefaults::encode(const Value& value) {
    switch (value.type()) {
        case Value::value_t::boolean:
            return {{"bool", value}};
        case Value::value_t::number_integer:
        case Value::value_t::number_unsigned:
            return {{"integer", value}};
        case Value::value_t::number_float:
            return {{"double", value}};
        case Value::value_t::string:
            return {{"string", value}};
        case Value::value_t::binary:
            return {{"data", base64Encode(value.get_binary())}};
        case Value::value_t::array: {
            nlohmann::json items = nlohmann::json::array();
            for (const Value& item : value) items.push_back(encode(item));
            return {{"array", std::move(items)}};
        }
        case Value::value_t::object: {
            nlohmann::json members = nlohmann::json::object();
            for (const auto& [key, member] : value.items()) members[key] = encode(member);
            return {{"dictionary", std::move(members)}};
        }
        default:
            return nullptr;  // null and discarded values are not stored
    }
}

// Accepts only a one-member object whose tag and payload agree; a mismatch, or one bad element
// inside an array or dictionary, rejects the whole value instead of keeping part of it.
std::optional<UserDefaults::Value> UserDefaults::decode(const nlohmann::json& tagged) {
    if (!tagged.is_object() || tagged.size() != 1) return std::nullopt;
    const std::string& kind = tagged.begin().key();
    const nlohmann::json& payload = tagged.begin().value();
    if (kind == "bool" && payload.is_boolean()) return payload;
    if (kind == "integer" && payload.is_number_unsigned()) {
        // The parser reads every non-negative integer as unsigned; a stored value comes back as
        // it was written, signed, unless only the unsigned range holds it.
        const auto unsignedValue = payload.get<std::uint64_t>();
        // Example: {"integer": 5} parses as unsigned 5 and comes back as int64 5, while
        // 18446744073709551615 exceeds INT64_MAX and stays unsigned.
        if (unsignedValue <= static_cast<std::uint64_t>(INT64_MAX))
            return Value(static_cast<std::int64_t>(unsignedValue));
        return payload;
    }
    // Negative integers parse as signed and come back unchanged.
    if (kind == "integer" && payload.is_number_integer()) return payload;
    // The double tag accepts any number, so {"double": 2} decodes as 2.0 and keeps its double
    // kind.
    if (kind == "double" && payload.is_number()) return Value(payload.get<double>());
    if (kind == "string" && payload.is_string()) return payload;
    if (kind == "data" && payload.is_string()) {
        // When base64DecodeStrict gives none, the value is rejected.
        auto bytes = base64DecodeStrict(payload.get<std::string>());
        if (!bytes) return std::nullopt;
        return Value::binary(std::move(*bytes));
    }
    if (kind == "array" && payload.is_array()) {
        Value items = Value::array();
        for (const auto& item : payload) {
            auto decoded = decode(item);
            if (!decoded) return std::nullopt;
            items.push_back(std::move(*decoded));
        }
        return items;
    }
    if (kind == "dictionary" && payload.is_object()) {
        Value members = Value::object();
        for (const auto& [key, member] : payload.items()) {
            auto decoded = decode(member);
            if (!decoded) return std::nullopt;
            members[key] = std::move(*decoded);
        }
        return members;
    }
    return std::nullopt;
}

// The part of the store that the file queue writes and the main queue reads; each queued save
// holds its own shared_ptr to it.
struct UserDefaults::Disk {
    explicit Disk(std::filesystem::path path) : file(std::move(path)) {}
    const std::filesystem::path file;
    // Set by a damaged load before any save; afterwards read and cleared on the file queue only.
    bool keepDamagedFile = false;
    std::mutex mutex;
    // Under mutex: the version the file holds, the saves that reached it, why the last one failed.
    std::uint64_t writtenVersion = 0;
    std::size_t saves = 0;
    std::optional<std::string> failure;

    // On the file queue.
    void write(const std::string& text, std::uint64_t version);
    void keepDamaged();
    void finished(std::optional<std::uint64_t> version, std::optional<std::string> failure);
};

UserDefaults::UserDefaults(std::filesystem::path file)
    : file_(std::move(file)), disk_(std::make_shared<Disk>(file_)) {
    std::error_code error;
    // A missing file, or one whose existence cannot be checked, starts an empty store without
    // marking any damage.
    if (!std::filesystem::exists(file_, error)) return;
    try {
        const Bytes bytes = readFileCapped(file_, kMaxFileBytes);
        const nlohmann::json document =
            parseJSONStrict(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
        if (!document.is_object()) throw Error("the defaults file is not an object");
        for (const auto& [key, tagged] : document.items()) {
            // One value the store cannot read is dropped alone; the others stay.
            if (auto value = decode(tagged)) values_[key] = std::move(*value);
        }
    } catch (const std::exception&) {
        // Any failure to read, parse or find an object discards even the values decoded so far;
        // the file is marked to be moved aside before the first write replaces it.
        values_.clear();
        disk_->keepDamagedFile = true;
        loadedDamagedFile_ = true;
    }
}

UserDefaults::~UserDefaults() {
    *alive_ = false;
    flush();
}

std::filesystem::path UserDefaults::standardFile() {
    return xdgConfigHome() / "zorvik" / "defaults.json";
}

UserDefaults& UserDefaults::standard() {
    // Allocated once and never deleted, so its destructor does not run at exit; unsaved values
    // reach the file only through a save that runs or an explicit flush.
    static UserDefaults* const store = new UserDefaults(standardFile());
    return *store;
}

void UserDefaults::registerDefaults(const std::map<std::string, Value>& defaults) {
    // Only registered_ changes: the version stays, no save is scheduled and no observer runs.
    for (const auto& [key, value] : defaults) registered_[key] = value;
}

std::optional<UserDefaults::Value> UserDefaults::value(const std::string& key) const {
    // Stored values win over registered ones.
    if (const auto found = values_.find(key); found != values_.end()) return found->second;
    if (const auto found = registered_.find(key); found != registered_.end()) return found->second;
    return std::nullopt;
}

std::optional<bool> UserDefaults::boolValue(const std::string& key) const {
    const auto found = value(key);
    // A stored value of another kind hides a registered bool for the same key; the read does not
    // fall back to the registered one.
    if (!found || !found->is_boolean()) return std::nullopt;
    return found->get<bool>();
}

std::optional<std::string> UserDefaults::stringValue(const std::string& key) const {
    const auto found = value(key);
    if (!found || !found->is_string()) return std::nullopt;
    return found->get<std::string>();
}

void UserDefaults::set(const std::string& key, Value value) {
    // Setting null or discarded removes the key, since encode would not store it anyway.
    if (value.is_null() || value.is_discarded()) {
        remove(key);
        return;
    }
    values_[key] = std::move(value);
    changed(key);
}

void UserDefaults::remove(const std::string& key) {
    // The version rises, a save is scheduled and observers run even when the key was absent.
    values_.erase(key);
    changed(key);
}

ChangeSignal::Token UserDefaults::observe(const std::string& key, std::function<void()> observer) {
    return observers_[key].observe(std::move(observer));
}

void UserDefaults::changed(const std::string& key) {
    ++version_;
    scheduleSave();
    // Observers run after the save is scheduled, so a change an observer makes joins the same
    // save.
    if (const auto found = observers_.find(key); found != observers_.end()) found->second.send();
}

void UserDefaults::scheduleSave() {
    // Later changes in the same turn only raise version_; the one posted save picks them all up.
    if (saveScheduled_) return;
    saveScheduled_ = true;
    MainQueue::shared().post([this, alive = std::weak_ptr<bool>(alive_)] {
        if (const auto living = alive.lock(); !living || !*living) return;
        // The flag is cleared before saving, so a change made from here on schedules a new save.
        saveScheduled_ = false;
        save(false);
    });
}

void UserDefaults::save(bool retry) {
    // Values handed over already are not handed over again, unless their save failed and a
    // flush asks for another try.
    if (version_ == savedVersion_ || (version_ == queuedVersion_ && !retry)) return;
    std::string text;
    try {
        nlohmann::json document = nlohmann::json::object();
        for (const auto& [key, value] : values_) {
            nlohmann::json tagged = encode(value);
            if (!tagged.is_null()) document[key] = std::move(tagged);
        }
        text = document.dump(2) + "\n";
    } catch (const std::exception& error) {
        // A text that is not UTF-8 cannot be written; the values stay in memory.
        setWriteFailure(error.what());
        return;
    }
    // Marked as queued before dispatch, so further scheduled saves of this same version are
    // skipped.
    queuedVersion_ = version_;
    // The work holds its own copies of disk_ and the text, so the write does not touch the store;
    // only the main-queue callback uses this, and only while alive_ is still true.
    dispatchFileWork([disk = disk_, text = std::move(text), version = version_, this,
                      alive = std::weak_ptr<bool>(alive_)] {
        disk->write(text, version);
        dispatchMain([this, alive] {
            if (const auto living = alive.lock(); living && *living) settle();
        });
    });
}

void UserDefaults::settle() {
    std::optional<std::string> failure;
    {
        std::lock_guard lock(disk_->mutex);
        // Copies the file queue's outcome under the lock; savedVersion_ may lag version_ when
        // changes came after the write was queued.
        savedVersion_ = disk_->writtenVersion;
        saveCount_ = disk_->saves;
        failure = disk_->failure;
    }
    setWriteFailure(std::move(failure));
}

bool UserDefaults::flush() {
    // Saves on their way land first, so this one cannot be overtaken by an older one.
    drainFileWork();
    settle();
    // Nothing is unsaved, so no write is made.
    if (version_ == savedVersion_) return true;
    // retry hands over again a version whose earlier save failed.
    save(true);
    drainFileWork();
    settle();
    // False when this write failed as well; lastWriteFailure() then says why.
    return version_ == savedVersion_;
}

void UserDefaults::Disk::write(const std::string& text, std::uint64_t version) {
    try {
        createPrivateDirectory(file.parent_path());
        // The damaged file is moved aside only on the first write after a damaged load;
        // keepDamaged clears the flag only when it succeeds, so a failed move is tried again on
        // the next save.
        if (keepDamagedFile) keepDamaged();
        writeFileAtomically(file, text, 0600);
    } catch (const FileError& error) {
        // Kept in memory; the next change tries again.
        finished(std::nullopt, error.code() ? std::generic_category().message(error.code()) : error.what());
        return;
    } catch (const std::filesystem::filesystem_error& error) {
        finished(std::nullopt, error.code().message());
        return;
    } catch (const std::exception& error) {
        finished(std::nullopt, error.what());
        return;
    }
    // Only a write that completed advances writtenVersion and the save count.
    finished(version, std::nullopt);
}

// Every call replaces failure, so a success clears the message of an earlier failure.
void UserDefaults::Disk::finished(std::optional<std::uint64_t> version, std::optional<std::string> why) {
    std::lock_guard lock(mutex);
    if (version) {
        writtenVersion = *version;
        ++saves;
    }
    failure = std::move(why);
}

// Moves the damaged file to "<name>.bad" after shifting the older copies one number on; the oldest
// beyond the kept few goes. Writing over a damaged file that could not be kept would lose it, so
// a failure here fails the save.
void UserDefaults::Disk::keepDamaged() {
    const std::string damaged = file.string() + ".bad";
    const auto copy = [&](int age) {
        return std::filesystem::path(damaged + (age == 0 ? "" : "." + std::to_string(age)));
    };
    // With kKeptDamagedFiles at 3: ".bad.2" is removed, ".bad.1" becomes ".bad.2", ".bad" becomes
    // ".bad.1", and then the file becomes ".bad". Copies that do not exist (ENOENT) are skipped.
    removeItemQuietly(copy(kKeptDamagedFiles - 1));
    for (int age = kKeptDamagedFiles - 2; age >= 0; --age)
        if (::rename(copy(age).c_str(), copy(age + 1).c_str()) != 0 && errno != ENOENT)
            throwFileErrorFromErrno(copy(age + 1), "Could not keep the damaged settings file");
    // A file that is already gone (ENOENT) counts as kept.
    if (::rename(file.c_str(), copy(0).c_str()) != 0 && errno != ENOENT)
        throwFileErrorFromErrno(copy(0), "Could not keep the damaged settings file");
    keepDamagedFile = false;
}

void UserDefaults::setWriteFailure(std::optional<std::string> failure) {
    // Signals only on a real change, so repeated identical outcomes notify observers once.
    if (failure == lastWriteFailure_) return;
    lastWriteFailure_ = std::move(failure);
    writeFailureSignal_.send();
}

}  // namespace zorvik
