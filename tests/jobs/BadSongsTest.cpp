// Broken and unusual song files, loaded through the window program as a user
// would load them: none may crash or hang it; each either plays or ends with
// a message in plain words and the song loaded before it still loaded; and
// the next good song always loads and plays. The corpus is made here from good songs, the way real files break.
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <random>
#include <regex>
#include <thread>

#include "core/AppState.h"
#include "jobs/JobRunner.h"
#include "tests/jobs/ProgramTestSupport.h"

namespace {

namespace fs = std::filesystem;

// Builds a folder of damaged, mislabelled and oddly named songs from one good MP3, a generated WAV
// and a WMA fixture, then loads each in turn. The helpers return altered copies or patch header
// fields in place, so the good bytes stay intact for the next case. Between cases the good song is
// loaded again, which checks recovery and also sets the state that the next refusal must preserve.
// A background timer aborts the process if the loads do not finish, since a stuck load would never
// return to the test.
std::vector<uint8_t> randomBytes(size_t count, unsigned seed)
{
    // A fixed seed gives the same noise in every run, so a failing case can be repeated.
    std::mt19937 generator(seed);
    std::vector<uint8_t> bytes(count);
    for (uint8_t& b : bytes)
        b = static_cast<uint8_t>(generator());
    return bytes;
}

std::vector<uint8_t> cut(std::vector<uint8_t> bytes, double fraction)
{
    // The product is truncated toward zero, so a fraction such as 100.0 / size may leave one byte
    // fewer than asked. The fraction must not exceed 1, or zeros would be appended.
    bytes.resize(static_cast<size_t>(bytes.size() * fraction));
    return bytes;
}

std::vector<uint8_t> overwritten(std::vector<uint8_t> bytes, size_t at, size_t count, unsigned seed)
{
    const std::vector<uint8_t> noise = randomBytes(count, seed);
    // Noise that would run past the end is dropped: the length never changes, and an offset beyond
    // the end changes nothing.
    for (size_t i = 0; i < count && at + i < bytes.size(); ++i)
        bytes[at + i] = noise[i];
    return bytes;
}

void putU32At(std::vector<uint8_t>& bytes, size_t at, uint32_t value)
{
    // Lowest byte first, as RIFF stores its numbers. Nothing checks the bounds, so at + 4 must not
    // exceed the size.
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

void putU16At(std::vector<uint8_t>& bytes, size_t at, uint16_t value)
{
    bytes[at] = static_cast<uint8_t>(value);
    bytes[at + 1] = static_cast<uint8_t>(value >> 8);
}

// A canonical WAV file of `frames` frames of a tone in any PCM layout.
std::vector<uint8_t> wavFile(int channels, int rate, int bits, uint16_t format, double seconds)
{
    const int bytesPerSample = bits / 8;
    const size_t frames = static_cast<size_t>(seconds * rate);
    std::vector<uint8_t> data;
    for (size_t f = 0; f < frames; ++f) {
        const double value = 0.4 * std::sin(2 * M_PI * 440.0 * static_cast<double>(f) / rate);
        for (int c = 0; c < channels; ++c) {
            // Float samples take four bytes whatever `bits` says, so a caller passing format 3
            // must pass 32 bits for the header to agree with the data.
            if (format == 3) {
                float v = static_cast<float>(value);
                uint8_t raw[4];
                std::memcpy(raw, &v, 4);
                data.insert(data.end(), raw, raw + 4);
            } else if (bits == 8) {
                // 8-bit WAV samples are unsigned around 128: the peaks of 0.4 and -0.4 become 178
                // and 77.
                data.push_back(static_cast<uint8_t>(128 + value * 127));
            } else {
                // Scales to the largest positive value of the width, so 0.4 becomes 13106 in 16
                // bits. The loop then stores the low bytes of the signed number, lowest first,
                // which serves 16 and 24 bits alike.
                const int64_t scaled = static_cast<int64_t>(value * ((int64_t(1) << (bits - 1)) - 1));
                for (int b = 0; b < bytesPerSample; ++b)
                    data.push_back(static_cast<uint8_t>(scaled >> (8 * b)));
            }
        }
    }
    std::vector<uint8_t> out;
    out.insert(out.end(), {'R', 'I', 'F', 'F'});
    // The RIFF size leaves out its own 8 bytes: a header of 44 bytes less 8 is 36, plus the
    // samples.
    putU32(out, static_cast<uint32_t>(36 + data.size()));
    out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    putU32(out, 16);
    putU16(out, format);
    putU16(out, static_cast<uint16_t>(channels));
    putU32(out, static_cast<uint32_t>(rate));
    // Bytes per second, then bytes per frame: 176400 and 4 for 16-bit stereo at 44100 Hz.
    putU32(out, static_cast<uint32_t>(rate * channels * bytesPerSample));
    putU16(out, static_cast<uint16_t>(channels * bytesPerSample));
    putU16(out, static_cast<uint16_t>(bits));
    out.insert(out.end(), {'d', 'a', 't', 'a'});
    putU32(out, static_cast<uint32_t>(data.size()));
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

// Ends the process with a clear word when a load hangs.
class Watchdog {
public:
    // The limit counts from construction and covers the object's whole life. The predicate keeps a
    // spurious wakeup from ending the wait, and lets it end at once if the flag was set before the
    // wait began.
    explicit Watchdog(std::chrono::seconds limit)
        : thread_([this, limit] {
              std::unique_lock<std::mutex> lock(mutex_);
              if (!done_.wait_for(lock, limit, [this] { return finished_; })) {
                  std::fprintf(stderr, "a load hung for %lld s: %s\n", static_cast<long long>(limit.count()),
                               what_.c_str());
                  std::abort();
              }
          })
    {
    }
    ~Watchdog()
    {
        {
            // Setting the flag under the mutex keeps it from falling between the thread's check
            // and its sleep, where the notification would be lost. The join must follow, because
            // destroying a joinable std::thread terminates the program.
            std::lock_guard<std::mutex> lock(mutex_);
            finished_ = true;
        }
        done_.notify_all();
        thread_.join();
    }
    // Changes only the name printed on a timeout; it neither wakes the thread nor restarts the
    // limit.
    void watch(const std::string& what)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        what_ = what;
    }

private:
    std::mutex mutex_;
    std::condition_variable done_;
    bool finished_ = false;
    std::string what_;
    // Must stay the last member: members are built in order of declaration, and the thread uses
    // the others as soon as it starts.
    std::thread thread_;
};

// One case: the description used in failure texts and the path handed to the load.
struct BadSong {
    std::string what;
    std::string path;
};

using BadSongs = ProgramTest;

TEST_F(BadSongs, NoneCrashesOrHangsTheProgramAndTheNextSongAlwaysPlays)
{
    const std::string good = makeSong("good.mp3", makeBeatTrack(95.0, 4.0, 44100, 2));
    const std::vector<uint8_t> mp3 = readFileBytes(good);
    const std::vector<uint8_t> wav = wavFile(2, 44100, 16, 1, 3.0);
    const std::vector<uint8_t> wma = readFileBytes(sourceDir() + "tests/fixtures/tone-440-44100-1.wma");
    const std::string corpus = folder.file("corpus/");
    fs::create_directories(corpus);

    std::vector<BadSong> songs;
    // Writes the bytes and lists the case. Entries that are not regular files are made by hand
    // below and pushed directly.
    auto add = [&](const std::string& what, const std::string& name, const std::vector<uint8_t>& bytes) {
        writeFileBytes(corpus + name, bytes);
        songs.push_back({what, corpus + name});
    };
    add("MP3 cut at 10 %", "cut10.mp3", cut(mp3, 0.1));
    add("MP3 cut at 50 %", "cut50.mp3", cut(mp3, 0.5));
    add("MP3 cut at 90 %", "cut90.mp3", cut(mp3, 0.9));
    add("MP3 cut to 100 bytes", "cut100b.mp3", cut(mp3, 100.0 / mp3.size()));
    add("MP3 with 4 KiB overwritten", "scribbled.mp3", overwritten(mp3, mp3.size() / 2, 4096, 1));
    add("empty MP3", "empty.mp3", {});
    add("random bytes as MP3", "random.mp3", randomBytes(64 * 1024, 2));
    add("zero bytes as MP3", "zeros.mp3", std::vector<uint8_t>(64 * 1024, 0));
    add("random bytes as WAV", "random.wav", randomBytes(64 * 1024, 3));
    add("random bytes as WMA", "random.wma", randomBytes(64 * 1024, 4));
    add("WAV cut inside its header", "cuthead.wav", cut(wav, 20.0 / wav.size()));
    add("WAV cut in its data", "cutdata.wav", cut(wav, 0.5));
    {
        std::vector<uint8_t> lying = wav;
        // Offset 40 holds the data size in the 44-byte header. The file has 529244 bytes, so the
        // header claims 2116976 where 529200 follow.
        putU32At(lying, 40, static_cast<uint32_t>(wav.size() * 4));
        add("WAV header claiming more data than the file has", "datasize.wav", lying);
        putU32At(lying, 40, 0xFFFFFFFFu);
        add("WAV header claiming 4 GiB of data", "data4g.wav", lying);
        lying = wav;
        // Offset 4 holds the RIFF size, which would be 529236 for this file.
        putU32At(lying, 4, 12);
        add("WAV header with a tiny RIFF size", "riffsize.wav", lying);
        lying = wav;
        lying[12] = 'x';
        add("WAV without a fmt chunk", "nofmt.wav", lying);
        lying = wav;
        // Offset 22 holds the channel count, a divisor in many frame calculations.
        putU16At(lying, 22, 0);
        add("WAV declaring no channels", "nochannels.wav", lying);
    }
    add("24-bit WAV", "pcm24.wav", wavFile(2, 44100, 24, 1, 3.0));
    add("32-bit float WAV", "float32.wav", wavFile(2, 44100, 32, 3, 3.0));
    add("5.1-channel WAV", "six.wav", wavFile(6, 44100, 16, 1, 3.0));
    add("8-bit WAV", "pcm8.wav", wavFile(1, 22050, 8, 1, 3.0));
    add("8 kHz mono WAV", "mono8k.wav", wavFile(1, 8000, 16, 1, 3.0));
    {
        std::vector<uint8_t> extensible = wavFile(2, 44100, 16, 0xFFFE, 3.0);
        add("WAV in the extensible format without its extension", "extensible.wav", extensible);
    }
    add("8 kHz mono MP3", "mono8k.mp3", readFileBytes(makeSong("mono8k-src.mp3", makeTone(440.0, 3.0, 8000, 1))));
    {
        // An ID3v2.3 tag size carries 7 bits per byte, so four 0x7F bytes claim 268435455 bytes.
        // The lyrics frame after it has a plain 32-bit size and claims 2147483647.
        std::vector<uint8_t> tagged = {'I', 'D', '3', 3, 0, 0, 0x7F, 0x7F, 0x7F, 0x7F};
        tagged.insert(tagged.end(), {'U', 'S', 'L', 'T', 0x7F, 0xFF, 0xFF, 0xFF, 0, 0});
        tagged.insert(tagged.end(), mp3.begin(), mp3.end());
        add("tag whose sizes run past the file", "bigtag.mp3", tagged);
        add("a tag and no sound", "tagonly.mp3",
            std::vector<uint8_t>{'I', 'D', '3', 3, 0, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    }
    add("WMA cut at 50 %", "cut50.wma", cut(wma, 0.5));
    add("WMA with 1 KiB overwritten", "scribbled.wma", overwritten(wma, wma.size() / 2, 1024, 5));
    add("WMA of 10 bytes", "tiny.wma", cut(wma, 10.0 / wma.size()));
    for (const char* name : {"fifo.mp3", "fifo.wav"}) {
        // Opening a FIFO to read normally blocks until a writer appears, and none ever does here.
        mkfifo((corpus + name).c_str(), 0600);
        songs.push_back({std::string("FIFO named ") + name, corpus + name});
    }
    fs::create_directories(corpus + "folder.mp3");
    songs.push_back({"folder named like a song", corpus + "folder.mp3"});
    fs::create_symlink(corpus + "gone.mp3", corpus + "dangling.mp3");
    songs.push_back({"dangling link", corpus + "dangling.mp3"});
    // A link can be made before its target exists, so the two can point at each other; opening
    // either fails.
    fs::create_symlink(corpus + "loop-b.mp3", corpus + "loop-a.mp3");
    fs::create_symlink(corpus + "loop-a.mp3", corpus + "loop-b.mp3");
    songs.push_back({"link loop", corpus + "loop-a.mp3"});
    add("name with spaces and quotes", "it's a \"quoted\" song.mp3", mp3);
    // 0xE9 followed by a space is no valid UTF-8 sequence, and 0xFF never occurs in UTF-8.
    add("name with bytes that are not UTF-8", "caf\xe9 \xff.mp3", mp3);
    add("upper-case WAV extension", "LOUD.WAV", wav);
    // 246 + 4 = 250 bytes, just under the usual limit of 255, so a longer name derived from it may
    // not fit.
    add("file name of 250 bytes", std::string(246, 'n') + ".mp3", mp3);

    Watchdog watchdog(std::chrono::seconds(120));
    int played = 0, refused = 0;
    // Finds parenthesised internal names: "(abc12)" matches, "(abc)" does not. "(mp3)" would match
    // too, so a message may not put that in parentheses.
    const std::regex elementName(R"(\((my|QZ|ACM|[a-z]+[0-9]+\b)[^)]*\))");
    for (const BadSong& song : songs) {
        // The old recorder is destroyed before the new one is built; assignment alone would let
        // both exist for a moment. Starting fresh ties every message to this load.
        recorder.reset();
        recorder = std::make_unique<MessageRecorder>();
        watchdog.watch(song.what);
        // The good song plays when each bad one is loaded (but the first).
        const bool hadSong = appState.songLoaded;
        // Read before the load, so that a load which overwrites the track in place is noticed too.
        const std::vector<uint8_t> goodTrack = hadSong ? readFileBytes(appState.originalWave) : std::vector<uint8_t>{};
        load(song.path);
        EXPECT_EQ(currentProgressDialog(), nullptr) << song.what;
        std::string outcome;
        // songLoaded alone proves nothing, since it also stays true when the good song survives a
        // refusal; the path tells the two apart.
        if (appState.songLoaded && appState.songPath == song.path) {
            EXPECT_TRUE(appState.playing) << song.what;
            outcome = "plays";
            ++played;
        } else {
            EXPECT_FALSE(appState.playing) << song.what;
            EXPECT_FALSE(recorder->messages().empty()) << song.what << ": refused without a word";
            for (const auto& [text, caption] : recorder->messages()) {
                EXPECT_FALSE(std::regex_search(text, elementName)) << song.what << ": " << text;
                EXPECT_NE(text.find(fs::path(song.path).filename().string()), std::string::npos)
                    << song.what << ": the message names the file: " << text;
            }
            // The song loaded before stays, as it was, ready to play.
            EXPECT_EQ(appState.songLoaded, hadSong) << song.what;
            if (hadSong) {
                EXPECT_EQ(appState.songPath, good) << song.what;
                EXPECT_EQ(appState.songName, "good") << song.what;
                EXPECT_EQ(readFileBytes(appState.originalWave), goodTrack) << song.what;
                EXPECT_NEAR(appState.songBpm, 95.0f, 1.0f) << song.what;
            }
            // A failed EXPECT does not end the test, so front() still needs this guard against an
            // empty list.
            outcome = recorder->messages().empty() ? "refused, no message" : recorder->messages().front().first;
            ++refused;
        }
        std::cout << "[corpus] " << song.what << ": " << outcome << "\n";
        recorder.reset();
        recorder = std::make_unique<MessageRecorder>();
        watchdog.watch("the good song after " + song.what);
        // Loads over whichever song is now present, the bad one or the kept good one, and so
        // prepares the next round.
        load(good);
        EXPECT_TRUE(appState.songLoaded && appState.playing) << "the good song after " << song.what;
        EXPECT_TRUE(recorder->messages().empty()) << "the good song after " << song.what;
    }
    std::cout << "[corpus] " << songs.size() << " files: " << played << " played, " << refused << " refused\n";
}

}  // namespace
