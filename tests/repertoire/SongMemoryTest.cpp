// The song memory on its own: what it gives back, how it names a song, what
// it does with a file it cannot use, and several processes writing at once.
#include <QSqlDatabase>
#include <QSqlQuery>
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>

#include "repertoire/SongMemory.h"
#include "tests/support/Signals.h"
#include "tests/support/TempFolder.h"

namespace {

// Checks the song memory through its own interface, with its file in a temporary folder. Most
// checks follow one path: a song built from a key and a time is kept, a memory on the same folder
// is asked for it, and the answer is compared with the same song built afresh. Besides the key and
// the time, every built song has identical values, so a test needs to vary only those two. The
// tests of unusable files and of killed writers also look at the folder itself, for files the
// memory has put aside. Where a test stands for a restart, it opens a second memory on the folder
// the first one used.
RememberedSong songNamed(const std::string& key, int64_t practisedAt)
{
    RememberedSong song;
    song.key = key;
    song.name = "Song " + key;
    song.path = "/music/" + key + ".mp3";
    song.values.pitchSemitones = 3;
    song.values.pitchCents = -20;
    song.values.tempoPercent = 80;
    song.values.finestEngine = true;
    song.values.keepVoice = true;
    song.values.loopStart = 20'000'000;
    song.values.loopEnd = 45'000'000;
    song.values.markers = {5'000'000, 20'000'000, 61'000'000};
    song.values.place = 33'000'000;
    song.practisedAt = practisedAt;
    return song;
}

// Reads in binary, so that two files compare byte for byte. A file that cannot be opened gives an
// empty string, the same as an empty file.
std::string fileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Finds the files by the mark in their names, in this folder only and not below it. The order is
// whatever the directory gives, so callers rely on the count or on a single entry.
std::vector<std::string> setAsideFiles(const std::string& folder)
{
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().filename().string().find(".set-aside-") != std::string::npos)
            found.push_back(entry.path().string());
    return found;
}

}  // namespace

TEST(SongMemory, GivesBackWhatWasKeptAndForgetsOnRequest)
{
    // Declared before the memories, so that it is destroyed after them and the folder outlives
    // everything opened in it.
    TempFolder folder;
    {
        // This memory ends with the inner block. The recalls below therefore come from what
        // reached the file, not from anything the first object still held.
        SongMemory memory(folder.path());
        ASSERT_TRUE(memory.isOpen()) << memory.notice();
        EXPECT_TRUE(memory.notice().empty());
        EXPECT_TRUE(memory.keep(songNamed("a", 1)));
        EXPECT_TRUE(memory.keep(songNamed("b", 2)));
    }
    SongMemory memory(folder.path());  // as the next start finds it
    const auto back = memory.recall("a");
    // Must stop the test when it fails, since the lines below dereference the result.
    ASSERT_TRUE(back.has_value());
    const RememberedSong kept = songNamed("a", 1);
    EXPECT_EQ(back->name, kept.name);
    EXPECT_EQ(back->path, kept.path);
    EXPECT_EQ(back->values.pitchSemitones, 3);
    EXPECT_EQ(back->values.pitchCents, -20);
    EXPECT_EQ(back->values.tempoPercent, 80);
    EXPECT_TRUE(back->values.finestEngine);
    EXPECT_TRUE(back->values.keepVoice);
    EXPECT_EQ(back->values.loopStart, kept.values.loopStart);
    EXPECT_EQ(back->values.loopEnd, kept.values.loopEnd);
    EXPECT_EQ(back->values.markers, kept.values.markers);
    EXPECT_EQ(back->values.place, kept.values.place);
    // A key that was never kept gives an empty result, the same answer as for a forgotten one
    // below.
    EXPECT_FALSE(memory.recall("c").has_value());

    EXPECT_TRUE(memory.forget("a"));
    EXPECT_FALSE(memory.recall("a").has_value());
    EXPECT_TRUE(memory.recall("b").has_value());
}

TEST(SongMemory, ListsTheTenSongsLastPractisedLatestFirst)
{
    TempFolder folder;
    SongMemory memory(folder.path());
    // 5 and 14 share no factor, so (i * 5) % 14 takes each value from 0 to 13 once: the times are
    // distinct but not in the order of keeping (1000, 1005, 1010, 1001, ...). A list in order of
    // insertion would fail, and the strict comparison below can hold.
    for (int i = 0; i < 14; ++i)
        ASSERT_TRUE(memory.keep(songNamed("s" + std::to_string(i), 1000 + (i * 5) % 14)));
    // Practised again: it comes first.
    ASSERT_TRUE(memory.keep(songNamed("s3", 5000)));
    // s3 had the time 1001, too old for the ten. At 5000 it leads, followed by the times 1013 down
    // to 1005.
    const auto last = memory.lastPractised(10);
    ASSERT_EQ(last.size(), 10u);
    EXPECT_EQ(last[0].key, "s3");
    for (size_t i = 1; i < last.size(); ++i)
        EXPECT_GT(last[i - 1].practisedAt, last[i].practisedAt);
}

// While a song decodes, its exact length is not known: it is found by its
// rate, channels and first seconds, at the length nearest the one its file
// declares within 2 %, and only when some song of about that length is
// remembered at all.
TEST(SongMemory, FindsASongStillDecodingByItsFirstSecondsAndAboutItsLength)
{
    // The keys here are written by hand as rate, channels, length and opening, parted by colons.
    // Each of the four songs differs from the first in one or two of these parts, so a match on
    // too few of them would find the wrong song.
    TempFolder folder;
    SongMemory memory(folder.path());
    ASSERT_TRUE(memory.keep(songNamed("44100:2:10000000:aaaa", 1)));
    ASSERT_TRUE(memory.keep(songNamed("44100:2:10150000:aaaa", 2)));  // the same opening, a longer take
    ASSERT_TRUE(memory.keep(songNamed("44100:2:10050000:bbbb", 3)));
    ASSERT_TRUE(memory.keep(songNamed("48000:2:10000000:aaaa", 4)));
    struct Case {
        const char* key;
        const char* found;  // nullptr: none
    } const cases[] = {
        {"44100:2:10000500:aaaa", "44100:2:10000000:aaaa"},
        {"44100:2:10120000:aaaa", "44100:2:10150000:aaaa"},  // the nearer of the two
        {"44100:2:9810000:aaaa", "44100:2:10000000:aaaa"},   // 1.9 % short of it
        {"44100:2:9700000:aaaa", nullptr},                   // 3 % off
        {"44100:2:10000000:cccc", nullptr},                  // another opening
        {"44100:1:10000000:aaaa", nullptr},                  // another number of channels
        {"48000:2:10100000:aaaa", "48000:2:10000000:aaaa"},
    };
    // For 10120000 both songs with the opening aaaa lie within 2 %: one is 120000 away, the other
    // 30000, so the second must win. The bbbb song at 10050000 is nearer than the first but must
    // not count.
    for (const Case& c : cases) {
        const auto found = memory.recallNearLength(c.key);
        if (c.found) {
            ASSERT_TRUE(found) << c.key;
            EXPECT_EQ(found->key, c.found) << c.key;
        } else {
            // The message is evaluated only when the check fails, that is when a song was found,
            // so found is not dereferenced while empty.
            EXPECT_FALSE(found) << c.key << " found " << found->key;
        }
    }
    // This question leaves out the opening. 10200000 is 50000 from the song at 10150000, about 0.5
    // %; 10400000 is 250000 from it, about 2.4 %, and too far. The last two fail on channels and
    // on rate, whatever the length.
    EXPECT_TRUE(memory.holdsSongNearLength(44100, 2, 10200000));
    EXPECT_FALSE(memory.holdsSongNearLength(44100, 2, 10400000));
    EXPECT_FALSE(memory.holdsSongNearLength(44100, 1, 10000000));
    EXPECT_FALSE(memory.holdsSongNearLength(22050, 2, 10000000));
}

TEST(SongMemory, NamesASongByItsAudioNotItsFile)
{
    TempFolder folder;
    const PcmAudio tone = makeTone(440, 12, 44100, 2);
    PcmAudio changedLate = tone;  // differs only after the digest's seconds: its length tells it
    // Two samples are one stereo frame, the smallest cut that keeps the channels paired.
    changedLate.samples.resize(changedLate.samples.size() - 2);
    PcmAudio changedEarly = tone;
    // Samples are interleaved, so second 3 starts at 44100 * 2 * 3 = 264600. A change of 1 is the
    // smallest a 16-bit sample can have, and the key must still differ.
    changedEarly.samples[44100 * 2 * 3] += 1;  // one sample, 3 s in
    writeWav16(folder.file("song.wav"), tone);
    writeWav16(folder.file("shorter.wav"), changedLate);
    writeWav16(folder.file("one sample.wav"), changedEarly);
    std::filesystem::copy_file(folder.file("song.wav"), folder.file("renamed.wav"));

    const std::string key = songKeyOfWave(folder.file("song.wav"));
    // Without this check, a function that returned an empty key for every file would pass the
    // comparison with the renamed copy.
    ASSERT_FALSE(key.empty());
    EXPECT_EQ(songKeyOfWave(folder.file("renamed.wav")), key);
    EXPECT_NE(songKeyOfWave(folder.file("shorter.wav")), key);
    EXPECT_NE(songKeyOfWave(folder.file("one sample.wav")), key);
    // A file that cannot be read has the empty key, so callers can tell it from a song.
    EXPECT_EQ(songKeyOfWave(folder.file("missing.wav")), "");
}

TEST(SongMemory, LabelsASongWithItsKeyAndTempo)
{
    RememberedSong song;
    song.name = "Blue Moon";
    struct Case {
        int semitones, cents, tempo;
        const char* label;
    };
    // Zero semitones are written without a sign and zero cents are left out, while the tempo shows
    // even at 100 %.
    for (const Case& c : {Case{3, 0, 80, "Blue Moon \u2014 +3 st \u00b7 80 %"},
                          Case{-2, 0, 100, "Blue Moon \u2014 -2 st \u00b7 100 %"},
                          Case{0, 0, 100, "Blue Moon \u2014 0 st \u00b7 100 %"},
                          Case{1, -15, 95, "Blue Moon \u2014 +1 st -15 ct \u00b7 95 %"}}) {
        // One song serves all cases, so each case sets all three values and nothing carries over
        // from the one before.
        song.values.pitchSemitones = c.semitones;
        song.values.pitchCents = c.cents;
        song.values.tempoPercent = c.tempo;
        EXPECT_EQ(rememberedSongLabel(song), c.label);
    }
}

// A file the memory cannot use is kept, byte for byte, under another name;
// the memory starts empty and works, and says so once.
TEST(SongMemory, SetsAsideAFileItCannotUseAndStartsEmpty)
{
    // Each spoil function gets the path where the memory will look for its file and must leave an
    // unusable file there, closed, before the memory opens.
    struct Case {
        const char* what;
        std::function<void(const std::string& path)> spoil;
    };
    const Case cases[] = {
        {"not a database",
         [](const std::string& path) { std::ofstream(path, std::ios::binary) << std::string(3000, 'x'); }},
        {"damaged pages",
         [](const std::string& path) {
             {
                 // Closed by the inner block before the bytes are overwritten, so that its own
                 // writes cannot land on top of the damage. parent_path() gives the folder without
                 // a slash at its end, so one is added.
                 SongMemory memory(std::filesystem::path(path).parent_path().string() + "/");
                 for (int i = 0; i < 300; ++i)
                     memory.keep(songNamed("k" + std::to_string(i), i));
             }
             // Opened for both reading and writing because output alone would empty the file.
             std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
             // Overwrites bytes 4196 to 10195. SQLite's header at the start of the file stays
             // whole, so the file still looks like a database and the damage lies further in.
             file.seekp(4096 + 100);
             file << std::string(6000, '\xA5');
         }},
        {"a newer program's",
         [](const std::string& path) {
             {
                 // Qt wants no database or query object left on a connection when removeDatabase
                 // is called, hence the inner block around both.
                 QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "newer");
                 db.setDatabaseName(QString::fromStdString(path));
                 ASSERT_TRUE(db.open());
                 QSqlQuery query(db);
                 query.exec("CREATE TABLE songs (song_key TEXT, tomorrow BLOB)");
                 query.exec("PRAGMA user_version=7");
                 db.close();
             }
             QSqlDatabase::removeDatabase("newer");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder folder;
        const std::string path = folder.file(kSongMemoryFile);
        c.spoil(path);
        // Taken after the spoiling and before the memory opens, since opening moves the file away.
        const std::string before = fileBytes(path);

        SongMemory memory(folder.path());
        EXPECT_TRUE(memory.isOpen());
        EXPECT_NE(memory.notice().find("cannot be read"), std::string::npos) << memory.notice();
        const auto aside = setAsideFiles(folder.path());
        ASSERT_EQ(aside.size(), 1u);
        EXPECT_EQ(fileBytes(aside[0]), before);
        // The notice must name the very file the old bytes went to, so that the user can find it.
        EXPECT_NE(memory.notice().find(aside[0]), std::string::npos);
        EXPECT_TRUE(memory.lastPractised(10).empty());
        EXPECT_TRUE(memory.keep(songNamed("new", 1)));
        EXPECT_TRUE(memory.recall("new").has_value());

        // The first memory is still open here, so this also checks that two can use the new file
        // together.
        SongMemory again(folder.path());  // the next start: no second notice
        EXPECT_TRUE(again.notice().empty()) << again.notice();
        EXPECT_TRUE(again.recall("new").has_value());
    }
}

// Two processes keep songs at once, and a third dies by SIGKILL in the
// middle of its writes: every song the two kept is there, and the file is
// whole.
TEST(SongMemory, TwoProcessesWriteAtOnceAndAKilledOneDamagesNothing)
{
    // The memory is opened and closed once before any fork: the file exists when the writers
    // start, and no child inherits an open SQLite connection, which must not be carried across a
    // fork.
    TempFolder folder;
    { SongMemory made(folder.path()); }
    constexpr int kSongsEach = 150;
    // Returns in the parent at once with the child's process id. The child never returns from
    // here: it writes, then leaves through _exit.
    const auto writer = [&](const std::string& prefix, int count) {
        const pid_t pid = fork();
        if (pid != 0)
            return pid;
        int failures = 0;
        {
            SongMemory memory(folder.path());
            for (int i = 0; i < count; ++i) {
                failures += !memory.keep(songNamed(prefix + std::to_string(i), i));
                // All writers keep this same key again and again, so they contend for one song as
                // well as for the file.
                failures += !memory.keep(songNamed("shared", i));
            }
        }
        // Skips destructors and exit handlers, so the child does not tear down the test program's
        // state it inherited. The memory has been closed by the block above; the count of failed
        // keeps becomes the exit status.
        _exit(failures == 0 ? 0 : 1);
    };
    const pid_t first = writer("first-", kSongsEach);
    const pid_t second = writer("second-", kSongsEach);
    // A count far beyond what fits into the 0.3 s below, so the signal arrives while it is still
    // writing.
    const pid_t killed = writer("killed-", 1'000'000);
    usleep(300'000);
    kill(killed, SIGKILL);
    for (const pid_t pid : {first, second}) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        // The exit status has a meaning only after a normal exit, so WIFEXITED is asked first.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a writer failed to keep a song";
    }
    // Collects the killed child, so that it is gone before the file is opened again. Its status is
    // not checked, nor are its songs below, since how many it kept depends on timing.
    waitpid(killed, nullptr, 0);

    SongMemory memory(folder.path());
    EXPECT_TRUE(memory.notice().empty()) << memory.notice();
    for (const char* prefix : {"first-", "second-"})
        for (int i = 0; i < kSongsEach; ++i)
            ASSERT_TRUE(memory.recall(prefix + std::to_string(i)).has_value()) << prefix << i;
    EXPECT_TRUE(memory.recall("shared").has_value());
    EXPECT_TRUE(setAsideFiles(folder.path()).empty());
}
