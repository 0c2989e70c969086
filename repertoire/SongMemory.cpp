#include "repertoire/SongMemory.h"

#include <QDateTime>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>

#include "stretch/WaveFile.h"

namespace {

// The layout this program writes (PRAGMA user_version). A file of a larger
// number was written by a newer program: it is set aside, not read with
// rules that may no longer hold.
constexpr int kMemoryFormat = 1;

// How long a writer waits for another process's transaction.
constexpr int kBusyWaitMs = 5000;

const char* const kCreateSongs =
    "CREATE TABLE IF NOT EXISTS songs ("
    " song_key TEXT PRIMARY KEY NOT NULL,"
    " name TEXT NOT NULL, path TEXT NOT NULL,"
    " pitch INTEGER NOT NULL, cents INTEGER NOT NULL, tempo INTEGER NOT NULL,"
    " finest INTEGER NOT NULL, keep_voice INTEGER NOT NULL,"
    " loop_start INTEGER NOT NULL, loop_end INTEGER NOT NULL,"
    " markers TEXT NOT NULL, place INTEGER NOT NULL, practised INTEGER NOT NULL)";
const char* const kCreatePractisedIndex = "CREATE INDEX IF NOT EXISTS songs_practised ON songs (practised)";
// A song is looked up by its path at every load; a memory written before
// this index existed gets it when opened.
const char* const kCreatePathIndex = "CREATE INDEX IF NOT EXISTS songs_path ON songs (path)";
const char* const kColumns =
    "song_key, name, path, pitch, cents, tempo, finest, keep_voice, loop_start, loop_end, markers, place, practised";

std::string markersText(const std::vector<int64_t>& markers)
{
    std::string text;
    for (const int64_t marker : markers) {
        if (!text.empty())
            text += ',';
        text += std::to_string(marker);
    }
    return text;
}

std::vector<int64_t> markersOf(const std::string& text)
{
    std::vector<int64_t> markers;
    std::istringstream in(text);
    std::string item;
    while (std::getline(in, item, ',') && markers.size() < kMostMarkers) {
        try {
            const int64_t place = std::stoll(item);
            if (place >= 0)
                markers.push_back(place);
        } catch (const std::exception&) {
            // a marker not readable is left out
        }
    }
    std::sort(markers.begin(), markers.end());
    return markers;
}

RememberedSong songOf(const QSqlQuery& row)
{
    RememberedSong song;
    song.key = row.value(0).toString().toStdString();
    song.name = row.value(1).toString().toStdString();
    song.path = row.value(2).toString().toStdString();
    PractisedValues& v = song.values;
    v.pitchSemitones = std::clamp(row.value(3).toInt(), -12, 12);
    v.pitchCents = std::clamp(row.value(4).toInt(), -50, 50);
    v.tempoPercent = std::clamp(row.value(5).toInt(), 50, 200);
    v.finestEngine = row.value(6).toInt() != 0;
    v.keepVoice = row.value(7).toInt() != 0;
    v.loopStart = row.value(8).toLongLong();
    v.loopEnd = row.value(9).toLongLong();
    v.markers = markersOf(row.value(10).toString().toStdString());
    v.place = std::max<qlonglong>(0, row.value(11).toLongLong());
    song.practisedAt = row.value(12).toLongLong();
    return song;
}

// A 128-bit digest of the song's first seconds, made fast enough that a load
// hardly notices it (several GB/s: a cryptographic hash of the same 1.7 MB
// would take milliseconds). It names songs, it guards against no adversary.
struct SongDigest {
    uint64_t high = 0;
    uint64_t low = 0;
};

uint64_t rotateLeft(uint64_t value, int bits)
{
    return (value << bits) | (value >> (64 - bits));
}

uint64_t mixIn(uint64_t lane, uint64_t word)
{
    lane ^= word * 0x9E3779B97F4A7C15ull;
    return rotateLeft(lane, 31) * 0xBF58476D1CE4E5B9ull;
}

uint64_t settle(uint64_t value)
{
    value ^= value >> 30;
    value *= 0xBF58476D1CE4E5B9ull;
    value ^= value >> 27;
    value *= 0x94D049BB133111EBull;
    return value ^ (value >> 31);
}

SongDigest songDigest(const void* data, size_t bytes)
{
    const auto* in = static_cast<const unsigned char*>(data);
    uint64_t a = 0x243F6A8885A308D3ull ^ bytes, b = 0x13198A2E03707344ull;
    size_t at = 0;
    for (; at + 16 <= bytes; at += 16) {
        uint64_t first, second;
        std::memcpy(&first, in + at, 8);
        std::memcpy(&second, in + at + 8, 8);
        a = mixIn(a, first);
        b = mixIn(b, second);
    }
    unsigned char tail[16] = {};
    if (bytes > at)
        std::memcpy(tail, in + at, bytes - at);
    uint64_t first, second;
    std::memcpy(&first, tail, 8);
    std::memcpy(&second, tail + 8, 8);
    a = mixIn(a, first ^ (bytes - at));
    b = mixIn(b, second);
    return {settle(a ^ rotateLeft(b, 17)), settle(b + a)};
}

std::string signedNumber(int32_t value)
{
    return (value > 0 ? "+" : "") + std::to_string(value);
}

}  // namespace

std::string songKeyOf(uint64_t frames, uint32_t sampleRate, int channels, const void* firstBytes, size_t byteCount)
{
    if (frames == 0 || sampleRate == 0 || channels <= 0)
        return {};
    const SongDigest digest = songDigest(firstBytes, byteCount);
    char hex[33];
    std::snprintf(hex, sizeof hex, "%016llx%016llx", static_cast<unsigned long long>(digest.high),
                  static_cast<unsigned long long>(digest.low));
    return std::to_string(sampleRate) + ':' + std::to_string(channels) + ':' + std::to_string(frames) + ':' + hex;
}

std::string songKeyOfWave(const std::string& path)
{
    try {
        WaveReader wave(path);
        const int frameBytes = wave.frameBytes();
        if (frameBytes <= 0)
            return {};
        const uint64_t frames = wave.dataBytes() / uint32_t(frameBytes);
        const size_t wanted = std::min<uint64_t>(
            wave.dataBytes(), uint64_t(std::llround(kSongKeySeconds * wave.sampleRate())) * uint32_t(frameBytes));
        std::vector<char> first(wanted);
        size_t have = 0;
        while (have < wanted) {
            const size_t got = wave.readBytes(first.data() + have, wanted - have);
            if (got == 0)
                break;
            have += got;
        }
        return songKeyOf(frames, wave.sampleRate(), wave.channelCount(), first.data(), have);
    } catch (const std::exception&) {
        return {};
    }
}

std::string rememberedSongLabel(const RememberedSong& song)
{
    const PractisedValues& v = song.values;
    std::string label = song.name + " \u2014 " + signedNumber(v.pitchSemitones) + " st";
    if (v.pitchCents != 0)
        label += " " + signedNumber(v.pitchCents) + " ct";
    label += " \u00b7 " + std::to_string(v.tempoPercent) + " %";
    return label;
}

struct SongMemory::Connection {
    QString name;  // the connection's own name: one per SongMemory
    QSqlDatabase db;
    std::string path;
    std::string notice;
    bool open = false;

    // Opens the file and readies its table; false with `why` when the file
    // is not a memory this program can use.
    bool openFile(std::string& why, bool& newer)
    {
        db = QSqlDatabase::addDatabase("QSQLITE", name);
        if (!db.isValid()) {
            why = "Qt's SQLite driver is not installed";
            return false;
        }
        db.setDatabaseName(QString::fromStdString(path));
        db.setConnectOptions(QString("QSQLITE_BUSY_TIMEOUT=%1").arg(kBusyWaitMs));
        if (!db.open()) {
            why = db.lastError().text().toStdString();
            return false;
        }
        QSqlQuery query(db);
        // Checked before anything is written: a file that is no database
        // fails here.
        if (!query.exec("PRAGMA quick_check") || !query.next() || query.value(0).toString() != "ok") {
            why = query.lastError().isValid() ? query.lastError().databaseText().toStdString() : "it is damaged";
            return false;
        }
        if (!query.exec("PRAGMA user_version") || !query.next()) {
            why = query.lastError().databaseText().toStdString();
            return false;
        }
        const int format = query.value(0).toInt();
        if (format > kMemoryFormat) {
            why = "it was written by a newer Cantorelle";
            newer = true;
            return false;
        }
        // Write-ahead: a reader never waits for a writer, and a process that
        // dies mid-transaction leaves the last committed state.
        if (!query.exec("PRAGMA journal_mode=WAL") || !query.exec("PRAGMA synchronous=NORMAL")) {
            why = query.lastError().databaseText().toStdString();
            return false;
        }
        if (format == 0) {
            // New (or empty) file: the table, made in one transaction.
            if (!query.exec("BEGIN IMMEDIATE") || !query.exec(kCreateSongs) || !query.exec(kCreatePractisedIndex) ||
                !query.exec(QString("PRAGMA user_version=%1").arg(kMemoryFormat)) || !query.exec("COMMIT")) {
                why = query.lastError().databaseText().toStdString();
                query.exec("ROLLBACK");
                return false;
            }
        }
        if (!query.exec(QString("SELECT %1 FROM songs LIMIT 1").arg(kColumns))) {
            why = "its table is not the memory's: " + query.lastError().databaseText().toStdString();
            return false;
        }
        query.exec(kCreatePathIndex);  // without it (a file that cannot be written) a lookup reads the table
        return true;
    }

    void close()
    {
        if (db.isValid())
            db.close();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(name);
    }

    // Moves the file (and its write-ahead companions) out of the way under a
    // name of its own; returns that name, or "" when it could not be moved.
    std::string setAside()
    {
        const std::string stamp = QDateTime::currentDateTimeUtc().toString("yyyyMMdd-HHmmss").toStdString();
        std::string aside = path + ".set-aside-" + stamp;
        for (int n = 2; std::filesystem::exists(aside); ++n)
            aside = path + ".set-aside-" + stamp + "-" + std::to_string(n);
        std::error_code error;
        std::filesystem::rename(path, aside, error);
        if (error)
            return {};
        for (const char* companion : {"-wal", "-shm"}) {
            std::error_code ignored;
            if (std::filesystem::exists(path + companion, ignored))
                std::filesystem::rename(path + companion, aside + companion, ignored);
        }
        return aside;
    }
};

SongMemory::SongMemory(const std::string& folder) : connection_(std::make_unique<Connection>())
{
    static std::atomic<int> made{0};
    Connection& c = *connection_;
    c.name = QString("cantorelle-repertoire-%1").arg(made++);
    c.path = folder + kSongMemoryFile;
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    std::string why;
    bool newer = false;
    if (c.openFile(why, newer)) {
        c.open = true;
        return;
    }
    c.close();
    if (!std::filesystem::exists(c.path, ignored)) {
        c.notice = "The song memory " + c.path + " cannot be made (" + why + "); songs are not remembered.";
        return;
    }
    const std::string aside = c.setAside();
    if (aside.empty()) {
        c.notice = "The song memory " + c.path + " cannot be read (" + why +
                   ") nor set aside; songs are not remembered.";
        return;
    }
    c.notice = "The song memory " + c.path + " cannot be read (" + why + "). It was kept as " + aside +
               ", and songs are remembered anew.";
    why.clear();
    c.open = c.openFile(why, newer);
    if (!c.open) {
        c.close();
        c.notice += " (A new one cannot be made either: " + why + ".)";
    }
}

SongMemory::~SongMemory()
{
    connection_->close();
}

bool SongMemory::isOpen() const
{
    return connection_->open;
}

const std::string& SongMemory::path() const
{
    return connection_->path;
}

const std::string& SongMemory::notice() const
{
    return connection_->notice;
}

namespace {

// The song last practised among those whose `column` holds `value`.
std::optional<RememberedSong> latestWhere(const QSqlDatabase& db, const char* column, const std::string& value)
{
    QSqlQuery query(db);
    query.prepare(QString("SELECT %1 FROM songs WHERE %2 = ? ORDER BY practised DESC LIMIT 1").arg(kColumns, column));
    query.addBindValue(QString::fromStdString(value));
    if (!query.exec() || !query.next())
        return std::nullopt;
    return songOf(query);
}

}  // namespace

std::optional<RememberedSong> SongMemory::recall(const std::string& key)
{
    if (!isOpen() || key.empty())
        return std::nullopt;
    return latestWhere(connection_->db, "song_key", key);
}

namespace {

// How far a song's length may lie from the one its file declares while it
// decodes.
constexpr double kNearLength = 0.02;

// The songs of one rate and channels, those whose keys begin with
// "rate:channels:" (a range of the key's index), and their lengths in
// frames, worked out inside SQLite: the number that follows the prefix.
struct SameFormat {
    std::string prefix;
    std::string rows;    // the condition, with its two bound values
    std::string frames;  // the length
    std::string near;    // the length within kNearLength of one, with its two bound values
};
SameFormat sameFormat(const std::string& prefix)
{
    const std::string frames = "CAST(substr(song_key, " + std::to_string(prefix.size() + 1) + ") AS INTEGER)";
    return {prefix, "song_key >= ? AND song_key < ?", frames, "abs(" + frames + " - ?) <= ?"};
}

void bindRows(QSqlQuery& query, const SameFormat& format)
{
    std::string end = format.prefix;
    end.back() = char(end.back() + 1);  // past every key with the prefix
    query.addBindValue(QString::fromStdString(format.prefix));
    query.addBindValue(QString::fromStdString(end));
}

void bindNear(QSqlQuery& query, qlonglong frames)
{
    query.addBindValue(frames);
    query.addBindValue(qlonglong(std::llround(double(frames) * kNearLength)));
}

}  // namespace

std::optional<RememberedSong> SongMemory::recallNearLength(const std::string& key)
{
    // "rate:channels:frames:digest": the same rate, channels and digest, and
    // the length nearest, within kNearLength.
    const size_t digestAt = key.rfind(':');
    const size_t framesAt = digestAt == std::string::npos || digestAt == 0 ? std::string::npos
                                                                            : key.rfind(':', digestAt - 1);
    if (!isOpen() || framesAt == std::string::npos)
        return std::nullopt;
    const SameFormat format = sameFormat(key.substr(0, framesAt + 1));
    const qlonglong frames = std::atoll(key.substr(framesAt + 1, digestAt - framesAt - 1).c_str());
    const std::string digest = key.substr(digestAt);
    QSqlQuery query(connection_->db);
    query.prepare(QString("SELECT %1 FROM songs WHERE %2 AND substr(song_key, -%3) = ? AND %4 "
                          "ORDER BY abs(%5 - ?), practised DESC LIMIT 1")
                      .arg(kColumns, QString::fromStdString(format.rows), QString::number(digest.size()),
                           QString::fromStdString(format.near), QString::fromStdString(format.frames)));
    bindRows(query, format);
    query.addBindValue(QString::fromStdString(digest));
    bindNear(query, frames);
    query.addBindValue(frames);
    if (!query.exec() || !query.next())
        return std::nullopt;
    return songOf(query);
}

bool SongMemory::holdsSongNearLength(uint32_t sampleRate, int channels, uint64_t frames)
{
    if (!isOpen())
        return false;
    const SameFormat format = sameFormat(std::to_string(sampleRate) + ':' + std::to_string(channels) + ':');
    QSqlQuery query(connection_->db);
    query.prepare(QString("SELECT 1 FROM songs WHERE %1 AND %2 LIMIT 1")
                      .arg(QString::fromStdString(format.rows), QString::fromStdString(format.near)));
    bindRows(query, format);
    bindNear(query, qlonglong(frames));
    if (!query.exec())
        return true;  // it may: the caller waits for the song's first seconds
    return query.next();
}

std::optional<RememberedSong> SongMemory::recallByPath(const std::string& path)
{
    if (!isOpen() || path.empty())
        return std::nullopt;
    return latestWhere(connection_->db, "path", path);
}

bool SongMemory::keep(const RememberedSong& song)
{
    if (!isOpen() || song.key.empty())
        return false;
    const PractisedValues& v = song.values;
    QSqlQuery query(connection_->db);
    if (!query.exec("BEGIN IMMEDIATE"))
        return false;
    query.prepare(QString("INSERT OR REPLACE INTO songs (%1) VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?)").arg(kColumns));
    for (const QVariant& value :
         {QVariant(QString::fromStdString(song.key)), QVariant(QString::fromStdString(song.name)),
          QVariant(QString::fromStdString(song.path)), QVariant(v.pitchSemitones), QVariant(v.pitchCents),
          QVariant(v.tempoPercent), QVariant(int(v.finestEngine)), QVariant(int(v.keepVoice)),
          QVariant(qlonglong(v.loopStart)), QVariant(qlonglong(v.loopEnd)),
          QVariant(QString::fromStdString(markersText(v.markers))), QVariant(qlonglong(v.place)),
          QVariant(qlonglong(song.practisedAt))})
        query.addBindValue(value);
    const bool written = query.exec();
    QSqlQuery end(connection_->db);
    if (!end.exec(written ? "COMMIT" : "ROLLBACK"))
        return false;
    return written;
}

bool SongMemory::forget(const std::string& key)
{
    if (!isOpen())
        return false;
    QSqlQuery query(connection_->db);
    if (!query.exec("BEGIN IMMEDIATE"))
        return false;
    query.prepare("DELETE FROM songs WHERE song_key = ?");
    query.addBindValue(QString::fromStdString(key));
    const bool written = query.exec();
    QSqlQuery end(connection_->db);
    return end.exec(written ? "COMMIT" : "ROLLBACK") && written;
}

std::vector<RememberedSong> SongMemory::lastPractised(size_t count)
{
    std::vector<RememberedSong> songs;
    if (!isOpen())
        return songs;
    QSqlQuery query(connection_->db);
    query.prepare(QString("SELECT %1 FROM songs ORDER BY practised DESC LIMIT ?").arg(kColumns));
    query.addBindValue(qlonglong(count));
    if (!query.exec())
        return songs;
    while (query.next())
        songs.push_back(songOf(query));
    return songs;
}
