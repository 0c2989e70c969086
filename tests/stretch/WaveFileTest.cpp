// The WAV reader and writer of the stretch engine, on files laid out byte by
// byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <functional>
#include <sys/resource.h>

#include "stretch/WaveFile.h"
#include "tests/stretch/WavBytes.h"
#include "tests/support/Signals.h"
#include "tests/support/TempFolder.h"

namespace {

// What constructing a WaveReader must lead to. The two failures are told apart by their exact
// message, since both arrive as a StretchError.
enum class Outcome { Opens, Corrupt, UnsupportedEncoding };

struct ReadCase {
    const char* name;
    // Called in the test body, so each case lays out its file only when it runs.
    std::function<std::vector<uint8_t>()> build;
    Outcome outcome;
    int channels = 2;
    int bitsPerSample = 16;
    // Counted from the start of payload, so a smaller number expects a prefix of it and 0 expects
    // nothing.
    size_t expectedDataBytes = 1000;  // bytes readBytes hands out in all
};

// GoogleTest finds this by its name and signature and prints the case name in failures instead of
// the raw bytes of the struct.
void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

// The payload every opening case carries in its data chunk.
const std::vector<uint8_t> payload = countingBytes(1000);

std::vector<uint8_t> canonical()
{
    return WavBytes().pcm(2, 44100, 16).data(payload).bytes();
}

// Reads the whole data chunk in blocks of 300 bytes (not a divisor of the
// payload, so the last block is cut by the data size). Bounded: a reader that
// never reaches its end fails the test instead of hanging it.
std::vector<uint8_t> readAll(WaveReader& reader)
{
    std::vector<uint8_t> out;
    uint8_t block[300];
    for (int guard = 0; !reader.atEnd() && guard < 10000; ++guard) {
        // The 1000-byte payload comes as 300, 300, 300 and 100. Appending n bytes rather than the
        // whole block keeps leftovers of the previous read out of the result.
        const size_t n = reader.readBytes(block, sizeof block);
        out.insert(out.end(), block, block + n);
    }
    // Tells a finished read from a loop that ran into the guard.
    EXPECT_TRUE(reader.atEnd());
    return out;
}

// Rows that leave out the trailing fields expect stereo, 16 bits and the full payload of 1000
// bytes.
const std::vector<ReadCase> readCases = {
    {"Canonical44ByteHeader", canonical, Outcome::Opens},
    {"ListChunkBetweenFormatAndData",
     [] { return WavBytes().pcm(2, 44100, 16).chunk("LIST", countingBytes(26, 'a')).data(payload).bytes(); },
     Outcome::Opens},
    // RIFF pads an odd-sized chunk with a byte its size does not count.
    {"OddSizedListChunkWithPadByte",
     [] { return WavBytes().pcm(2, 44100, 16).chunk("LIST", countingBytes(27, 'a')).data(payload).bytes(); },
     Outcome::Opens},
    {"OddSizedChunkBeforeFormat",
     [] { return WavBytes().chunk("JUNK", countingBytes(3)).pcm(2, 44100, 16).data(payload).bytes(); },
     Outcome::Opens},
    {"FormatChunkOf18BytesSkipsTheExtension",
     [] { return WavBytes().format(18, 1, 2, 44100, 16).data(payload).bytes(); }, Outcome::Opens},
    {"FormatChunkOf14BytesLeavesBitsAtZero",
     [] { return WavBytes().format(14, 1, 2, 44100, 16).data(payload).bytes(); }, Outcome::Opens, 2, 0},
    {"LabelAboveLowercaseZIsCorrupt",
     [] { return WavBytes().pcm(2, 44100, 16).chunk("LIS{", countingBytes(4)).data(payload).bytes(); },
     Outcome::Corrupt},
    {"LabelStartingWithZeroByteIsSkipped",
     [] {
         // The length is passed explicitly because a string made from the bare literal would end
         // at its leading zero byte and be empty.
         return WavBytes().pcm(2, 44100, 16).chunk(std::string("\0abc", 4), countingBytes(6)).data(payload).bytes();
     },
     Outcome::Opens},
    {"UnknownChunkRunningPastTheEndIsCorrupt",
     [] { return WavBytes().pcm(2, 44100, 16).raw({'L', 'I', 'S', 'T', 100, 0, 0, 0, 1, 2, 3}).bytes(); },
     Outcome::Corrupt},
    {"DataSizeZeroIsAtEndAtOnce", [] { return WavBytes().pcm(2, 44100, 16).data({}).bytes(); }, Outcome::Opens, 2,
     16, 0},
    {"DataSizePastTheEndReadsToTheEnd",
     [] { return WavBytes().pcm(2, 44100, 16).data(payload, 5000).bytes(); }, Outcome::Opens},
    {"ChunkAfterTheDataIsNeverRead",
     [] { return WavBytes().pcm(2, 44100, 16).data(payload).chunk("LIST", countingBytes(40)).bytes(); },
     Outcome::Opens},
    {"EightBitFileOpens", [] { return WavBytes().pcm(1, 8000, 8).data(payload).bytes(); }, Outcome::Opens, 1, 8},
    {"DataBeforeFormatIsCorrupt", [] { return WavBytes().data(payload).pcm(2, 44100, 16).bytes(); },
     Outcome::Corrupt},
    {"NoDataChunkIsCorrupt", [] { return WavBytes().pcm(2, 44100, 16).bytes(); }, Outcome::Corrupt},
    {"MissingWaveFormTypeIsCorrupt",
     [] {
         // Byte 8 is the first letter of "WAVE", right after the RIFF label and size. Changing its
         // case alone must be enough for a refusal.
         std::vector<uint8_t> b = canonical();
         b[8] = 'w';
         return b;
     },
     Outcome::Corrupt},
    {"FloatEncodingIsUnsupported", [] { return WavBytes().format(16, 3, 2, 44100, 32).data(payload).bytes(); },
     Outcome::UnsupportedEncoding},
};

class WaveReaderCases : public testing::TestWithParam<ReadCase> {};

// Refused layouts end in the constructor. For the others the format fields are compared first,
// then the whole data chunk is drained, then one more read is tried at the end.
TEST_P(WaveReaderCases, OpensAndReadsAsTheLayoutRequires)
{
    const ReadCase& c = GetParam();
    TempFolder folder;
    const std::string path = folder.file("case.wav");
    writeFileBytes(path, c.build());

    if (c.outcome == Outcome::Corrupt) {
        try {
            WaveReader reader(path);
            FAIL() << "opened";
        } catch (const StretchError& error) {
            // The exception's text carries no line break, while the command's failure text for the
            // same fault ends with one.
            EXPECT_EQ(std::string(error.what()), "File \"" + path + "\" is corrupt or not a WAV file");
        }
        return;
    }
    if (c.outcome == Outcome::UnsupportedEncoding) {
        try {
            WaveReader reader(path);
            FAIL() << "opened";
        } catch (const StretchError& error) {
            EXPECT_EQ(std::string(error.what()), "File \"" + path + "\" uses unsupported encoding.");
        }
        return;
    }

    WaveReader reader(path);
    EXPECT_EQ(reader.channelCount(), c.channels);
    EXPECT_EQ(reader.bitsPerSample(), c.bitsPerSample);
    // Stereo at 16 bits gives 4 and mono at 8 bits gives 1. The 14-byte format chunk gives 0, yet
    // its payload is still expected in full, so readBytes must not depend on the frame size.
    EXPECT_EQ(reader.frameBytes(), (c.channels * c.bitsPerSample) >> 3);
    const std::vector<uint8_t> expected(payload.begin(), payload.begin() + c.expectedDataBytes);
    EXPECT_EQ(readAll(reader), expected);
    uint8_t byte;
    // Reading past the end returns 0 and does not throw. For the zero-size data chunk this is the
    // first read made at all.
    EXPECT_EQ(reader.readBytes(&byte, 1), 0u);
}

// The case names become part of the test names, so they must be unique and free of spaces and
// punctuation.
INSTANTIATE_TEST_SUITE_P(Layouts, WaveReaderCases, testing::ValuesIn(readCases),
                         [](const testing::TestParamInfo<ReadCase>& info) { return std::string(info.param.name); });

TEST(WaveReader, MissingFileCannotBeOpened)
{
    TempFolder folder;
    const std::string path = folder.file("absent.wav");
    try {
        WaveReader reader(path);
        FAIL() << "opened";
    } catch (const StretchError& error) {
        EXPECT_EQ(std::string(error.what()), "Error : Unable to open file \"" + path + "\" for reading.");
    }
}

TEST(WaveReader, RewindHandsOutTheSameDataAgainPastAPaddedChunk)
{
    TempFolder folder;
    const std::string path = folder.file("padded.wav");
    // The samples start at byte 80 here: 12 for RIFF, 24 for the format chunk, 36 for LIST with
    // its pad byte, 8 for the data header. A rewind to a fixed offset of 44 would hand out the
    // LIST body instead.
    writeFileBytes(path, WavBytes().pcm(2, 44100, 16).chunk("LIST", countingBytes(27)).data(payload).bytes());
    WaveReader reader(path);
    EXPECT_EQ(readAll(reader), payload);
    reader.rewind();
    EXPECT_FALSE(reader.atEnd());
    EXPECT_EQ(readAll(reader), payload);
}

TEST(WaveReader, RewindOfAFileThatLostItsHeaderFails)
{
    TempFolder folder;
    const std::string path = folder.file("changing.wav");
    writeFileBytes(path, canonical());
    WaveReader reader(path);
    // The reader is already open when its file shrinks to four bytes, so only a rewind that checks
    // the header again can notice.
    writeFileBytes(path, {'n', 'o', 'p', 'e'});
    EXPECT_THROW(reader.rewind(), StretchError);
}

TEST(WaveWriter, StereoFileOf4096BytesHasTheCanonicalHeader)
{
    TempFolder folder;
    const std::string path = folder.file("out.wav");
    const std::vector<uint8_t> samples = countingBytes(4096);
    {
        WaveWriter writer(path, 44100, 16, 2);
        // Two writes of unequal size must join without a gap, and the header must count their sum,
        // 4096.
        writer.writeBytes(samples.data(), 1000);
        writer.writeBytes(samples.data() + 1000, 3096);
        // The destructor still runs at the closing brace, so it must leave a file that was already
        // closed as it is.
        writer.close();
    }
    const std::vector<uint8_t> file = readFileBytes(path);
    ASSERT_EQ(file.size(), 4140u);
    EXPECT_EQ(std::string(file.begin(), file.begin() + 4), "RIFF");
    // The file has 44 + 4096 = 4140 bytes, and the RIFF size leaves out the first 8.
    EXPECT_EQ(u32At(file, 4), 4132u);
    EXPECT_EQ(std::string(file.begin() + 8, file.begin() + 16), "WAVEfmt ");
    EXPECT_EQ(u32At(file, 16), 16u);
    EXPECT_EQ(u16At(file, 20), 1u);
    EXPECT_EQ(u16At(file, 22), 2u);
    EXPECT_EQ(u32At(file, 24), 44100u);
    // Bytes per second: 44100 frames of 4 bytes each.
    EXPECT_EQ(u32At(file, 28), 176400u);
    EXPECT_EQ(u16At(file, 32), 4u);
    EXPECT_EQ(u16At(file, 34), 16u);
    EXPECT_EQ(std::string(file.begin() + 36, file.begin() + 40), "data");
    EXPECT_EQ(u32At(file, 40), 4096u);
    EXPECT_TRUE(std::equal(samples.begin(), samples.end(), file.begin() + 44));

    WaveReader reader(path);
    EXPECT_EQ(readAll(reader), samples);
}

TEST(WaveWriter, DestructionFinishesTheHeaderAndAbandonLeavesItUnfinished)
{
    TempFolder folder;
    const std::vector<uint8_t> samples = countingBytes(100);
    {
        // Neither writer is closed by hand. Both are destroyed at the end of this block, so
        // abandon() is what makes their headers differ.
        WaveWriter finished(folder.file("finished.wav"), 8000, 16, 1);
        finished.writeBytes(samples.data(), samples.size());
        WaveWriter abandoned(folder.file("abandoned.wav"), 8000, 16, 1);
        abandoned.writeBytes(samples.data(), samples.size());
        abandoned.abandon();
    }
    const std::vector<uint8_t> finished = readFileBytes(folder.file("finished.wav"));
    EXPECT_EQ(u32At(finished, 40), 100u);
    // 144 bytes in the file, less the 8 that the RIFF size does not count.
    EXPECT_EQ(u32At(finished, 4), 136u);
    const std::vector<uint8_t> abandoned = readFileBytes(folder.file("abandoned.wav"));
    EXPECT_EQ(abandoned.size(), 144u);  // the bytes stay, the sizes say nothing
    EXPECT_EQ(u32At(abandoned, 40), 0u);
    EXPECT_EQ(u32At(abandoned, 4), 0u);
}

TEST(WaveWriter, FolderThatDoesNotExistCannotBeWritten)
{
    TempFolder folder;
    const std::string path = folder.file("no/such/folder/out.wav");
    try {
        WaveWriter writer(path, 44100, 16, 2);
        FAIL() << "created";
    } catch (const StretchError& error) {
        EXPECT_EQ(std::string(error.what()), "Error : Unable to open file \"" + path + "\" for writing.");
    }
}

TEST(WaveWriter, FullDeviceIsReportedAtOnce)
{
    try {
        // On Linux this device opens normally but refuses each write for lack of space. The
        // constructor therefore has to push the header out itself; one left in a buffer would hide
        // the failure until later.
        WaveWriter writer("/dev/full", 44100, 16, 2);
        FAIL() << "a header was reported written to a full device";
    } catch (const StretchError& error) {
        EXPECT_EQ(std::string(error.what()), "Error while writing to a wav file.");
    }
}

// A file size limit stands in for a disk that fills up part way: the write
// that cannot be completed raises instead of leaving a silently short file.
// The writer buffers 64 KiB (16 blocks), so the refusal surfaces at the first
// flush after the limit, long before the 64 blocks asked for are through.
TEST(WaveWriter, DiskFillingUpPartWayRaises)
{
    TempFolder folder;
    const std::vector<uint8_t> block = countingBytes(4096);
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // By default this signal ends the process when a write passes the limit. Ignored, it lets the
    // write fail with an error that the writer can turn into an exception.
    auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = saved;
    // The limit is in bytes: the header and two blocks fit (8236), the third would reach 12332.
    // The hard limit stays untouched, so the saved value can be set again without privileges.
    limited.rlim_cur = 10000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);

    std::string failure;
    size_t blocksWritten = 0;
    try {
        // When a write raises, the writer is destroyed on the way to the catch below, so its
        // destructor must not throw even though the file can no longer grow.
        WaveWriter writer(folder.file("limited.wav"), 44100, 16, 2);
        // Counts the calls that returned; it is declared outside the try so that the number
        // survives the exception.
        for (; blocksWritten < 64; ++blocksWritten)
            writer.writeBytes(block.data(), block.size());
        writer.close();
    } catch (const StretchError& error) {
        failure = error.what();
    }
    // The limit and the signal handler belong to the whole process. They are put back before the
    // checks, so that later tests can write files of normal size.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);

    EXPECT_EQ(failure, "Error while writing to a wav file.");
    // 16 blocks are 65536 bytes, exactly the buffer, so the 17th call must raise at the latest.
    EXPECT_LE(blocksWritten, 16u);
}

}  // namespace
