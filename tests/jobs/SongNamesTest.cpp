// What the window calls the song and what it says of a file without sound:
// the title and artist from the song's tags on the text line and in the
// window's title, its file name when the tags give no title; a file that
// decodes to silence alone (or nothing) is refused with a message naming
// it, and the song before stays with its names.
#include <QWidget>

#include <vector>

#include "app/Commands.h"
#include "core/AppState.h"
#include "jobs/DecodeCompletion.h"
#include "skin/TextDisplays.h"
#include "tests/jobs/ProgramTestSupport.h"
#include "tests/tags/TagFixtures.h"

namespace {

using SongNames = ProgramTest;

// Puts an ID3v2.3 tag with the given text frames (Latin-1) before the song.
void nameSong(const std::string& path, const std::vector<std::pair<std::string, std::string>>& frames)
{
    using namespace fixtures;
    Bytes body;
    for (const auto& [id, text] : frames)
        body = body + frame(3, id, Bytes{0} + bytes(text));
    writeFileBytes(path, tag(3, 0, body, 32) + readFileBytes(path));
}

std::string windowTitle()
{
    return appState.mainWindow->windowTitle().toStdString();
}

TEST_F(SongNames, TheTagsNameTheSongAndTheFileNameOnlyWhenTheyGiveNoTitle)
{
    const std::string both = makeSong("track01.mp3", makeTone(440.0, 2.0, 44100, 2));
    nameSong(both, {{"TIT2", "Quiet River"}, {"TPE1", "Ana Lopes"}, {"TALB", "Night Songs"}});
    const std::string titled = makeSong("track02.mp3", makeTone(440.0, 2.0, 44100, 2));
    nameSong(titled, {{"TIT2", "  Solo  "}});
    const std::string artistOnly = makeSong("track03.mp3", makeTone(440.0, 2.0, 44100, 2));
    nameSong(artistOnly, {{"TPE1", "Ana Lopes"}});
    const std::string plain = makeSong("plain tone.wav", makeTone(440.0, 2.0, 44100, 2));
    struct Case {
        std::string song, line, title;
    };
    const Case cases[] = {
        {both, "Quiet River \u2014 Ana Lopes", "Quiet River \u2014 Ana Lopes \u2013 Cantorelle"},
        {titled, "Solo", "Solo \u2013 Cantorelle"},  // the blanks a tagger left go
        {artistOnly, "track03", "track03 \u2013 Cantorelle"},
        {plain, "plain tone", "plain tone \u2013 Cantorelle"},
    };
    EXPECT_EQ(windowTitle(), "Cantorelle") << "no song yet";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.song);
        load(c.song);
        ASSERT_TRUE(appState.songLoaded);
        EXPECT_EQ(textLineShown(), c.line);
        EXPECT_EQ(windowTitle(), c.title);
    }
    EXPECT_EQ(appState.songArtist, "");
    load(both);
    EXPECT_EQ(appState.songTitle, "Quiet River");
    EXPECT_EQ(appState.songArtist, "Ana Lopes");
    EXPECT_EQ(appState.songAlbum, "Night Songs");
}

// 300 KB of noise named like an MP3 (it decodes to a few silent frames) and
// an MP3 of digital silence: each is refused with one message that names
// the file and says it holds no sound; the song before stays, with its
// names, and plays.
TEST_F(SongNames, AFileThatHoldsNoSoundIsRefusedAndTheSongBeforeStays)
{
    const std::string song = makeSong("before.mp3", makeBeatTrack(100.0, 6.0, 44100, 2));
    nameSong(song, {{"TIT2", "Before"}, {"TPE1", "Someone"}});
    const std::string silence = makeSong("silence.mp3", makeTone(440.0, 3.0, 44100, 2, 0.0));
    const std::string noise = folder.file("noise.mp3");
    {
        // This noise decodes to 2304 silent samples (found by trying seeds).
        std::vector<uint8_t> bytes(300 * 1024);
        uint32_t x = 5;
        for (uint8_t& b : bytes) {
            x = x * 1664525u + 1013904223u;
            b = uint8_t(x >> 24);
        }
        writeFileBytes(noise, bytes);
    }
    load(song);
    ASSERT_TRUE(appState.songLoaded);
    const float bpm = appState.songBpm;
    for (const std::string& empty : {noise, silence}) {
        SCOPED_TRACE(empty);
        recorder.reset();
        recorder = std::make_unique<MessageRecorder>();
        load(empty);
        ASSERT_EQ(recorder->texts().size(), 1u);
        const std::string said = recorder->texts().front();
        EXPECT_NE(said.find(empty), std::string::npos) << said;
        EXPECT_NE(said.find(kMsgHoldsNoSound), std::string::npos) << said;
        EXPECT_TRUE(appState.songLoaded);
        EXPECT_EQ(appState.songPath, song);
        EXPECT_EQ(appState.songBpm, bpm);
        EXPECT_EQ(textLineShown(), "Before \u2014 Someone");
        EXPECT_EQ(windowTitle(), "Before \u2014 Someone \u2013 Cantorelle");
    }
    giveCommand(CMD_PLAY);
    EXPECT_TRUE(appState.playing);
}

}  // namespace
