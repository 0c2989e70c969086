// Saving the transposed song: WAV and MP3 files that are whole or absent,
// the extension rule, the question before a load, and a close while an MP3
// save compresses.
#include <sys/resource.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cmath>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include "app/Commands.h"
#include "app/Startup.h"
#include "core/AppState.h"
#include "jobs/JobRunner.h"
#include "jobs/SaveChecks.h"
#include "jobs/Saving.h"
#include "tests/jobs/ProgramTestSupport.h"
#include "tests/tags/TagFixtures.h"

namespace {

namespace fs = std::filesystem;

std::vector<std::string> filesIn(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

bool hasMarkedFile(const std::string& folder)
{
    for (const std::string& name : filesIn(folder))
        if (name.find("_qztemp.wav") != std::string::npos && name != "trans1_qztemp.wav" &&
            folder + name != appState.originalWave)
            return true;
    return false;
}

// Writes larger than `bytes` fail with "File too large" while it lives, as on
// a full disk.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = saved_;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &saved_); }

private:
    rlimit saved_{};
};

// Runs `action` with the next save dialog once it shows (the progress
// dialog of a render that still runs may show first).
void whenSaveDialogShows(std::function<void(QFileDialog*)> action)
{
    whenTrue(
        [] {
            auto* dialog = dynamic_cast<QFileDialog*>(QApplication::activeModalWidget());
            return dialog && dialog->isVisible();
        },
        [action] { action(static_cast<QFileDialog*>(QApplication::activeModalWidget())); });
}

class Saving : public ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        out = folder.file("saved/");
        fs::create_directories(out);
        load(makeSong("tune.mp3", makeTone(440.0, 4.0, 44100, 2)));
        ASSERT_TRUE(appState.songLoaded);
        changePitchTempo("3", "100");
        ASSERT_TRUE(appState.pitchTempoChanged);
    }
    std::string out;
};

TEST(SaveTargetPath, AddsTheExtensionUnlessTheNameEndsInIt)
{
    struct {
        const char* chosen;
        SaveType type;
        const char* want;
    } const cases[] = {
        {"/m/Song", SaveType::Wave, "/m/Song.wav"},
        {"/m/Song.WAV", SaveType::Wave, "/m/Song.WAV"},
        {"/m/Song.mp3", SaveType::Wave, "/m/Song.mp3.wav"},
        {"/m/Song", SaveType::Mp3, "/m/Song.mp3"},
        {"/m/Song.MP3", SaveType::Mp3, "/m/Song.MP3"},
        {"/m/Song.Mp3", SaveType::RiffMp3, "/m/Song.Mp3"},
        {"/m/Song.wav", SaveType::Mp3, "/m/Song.wav.mp3"},
        {"/m/Song", SaveType::RiffMp3, "/m/Song.mp3"},
        {"mp3", SaveType::Mp3, "mp3.mp3"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(saveTargetPath(c.chosen, c.type), c.want) << c.chosen;
}

TEST_F(Saving, AWavSaveIsACopyOfTheTrackAndLeavesNoTemporaryFile)
{
    saveTransposedSongTo(out + "Song", SaveType::Wave);
    EXPECT_TRUE(recorder->messages().empty());
    EXPECT_EQ(readFileBytes(out + "Song.wav"), readFileBytes(appState.originalWave));
    EXPECT_EQ(filesIn(out), std::vector<std::string>{"Song.wav"});
    EXPECT_TRUE(appState.trackSaved);
    EXPECT_FALSE(hasMarkedFile(appState.tempDir));
}

// The MP3 save is a plain MP3 file; the older program's form, the frames in a
// RIFF WAVE file, is the third choice. Both sound the transposed song.
TEST_F(Saving, AnMp3SaveCompressesTheTransposedTrackInEitherForm)
{
    const struct {
        SaveType type;
        const char* name;
    } cases[] = {{SaveType::Mp3, "Song.MP3"}, {SaveType::RiffMp3, "Older.mp3"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int before = appState.saveCounter;
        saveTransposedSongTo(out + c.name, c.type);
        EXPECT_TRUE(recorder->messages().empty());
        EXPECT_EQ(appState.saveCounter, before + 1);
        EXPECT_NE(appState.combinedWave.find("tune" + std::to_string(before + 1) + "_combined0_qztemp.wav"),
                  std::string::npos);
        const std::vector<uint8_t> bytes = readFileBytes(out + c.name);
        ASSERT_GT(bytes.size(), 44u);
        if (c.type == SaveType::Mp3) {
            EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), std::string("ID3\x04")) << "an ID3v2.4 tag";
        } else {
            EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "RIFF");
            EXPECT_EQ(u16At(bytes, 20), 0x0055) << "MPEG Layer III in a RIFF WAVE file";
        }
        const PcmAudio heard = decodeWithGStreamer(out + c.name);
        EXPECT_NEAR(heard.seconds(), 4.0, 0.1);
        const double expected = 440.0 * std::pow(2.0, 3.0 / 12.0);
        EXPECT_NEAR(estimateFrequency(heard, heard.frames() / 4, heard.frames() / 2), expected, expected * 0.01);
        EXPECT_FALSE(hasMarkedFile(appState.tempDir)) << "the temporary save file is deleted";
        EXPECT_FALSE(appState.compressing);
    }
    EXPECT_EQ(filesIn(out), (std::vector<std::string>{"Older.mp3", "Song.MP3"}));
}

// What another program prints about a file ("" when it fails).
std::string outputOf(const std::string& command)
{
    std::string output;
    if (FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r")) {
        char buffer[4096];
        while (size_t got = fread(buffer, 1, sizeof buffer, pipe))
            output.append(buffer, got);
        if (pclose(pipe) != 0)
            output.clear();
    }
    return output;
}

// A saved MP3 is read by today's tools: its length is right (ffprobe, sox,
// GStreamer), and its tag (read by mutagen, by this program's own reader
// and by a later load) has the song's title and artist, the new tempo, what
// changed, and the lyrics with their times moved to the new tempo.
TEST_F(Saving, ASavedMp3IsReadByOtherProgramsWithItsNamesTempoAndLyrics)
{
    using namespace fixtures;
    const std::string lyrics = "[00:01.00]First line\r\n[00:02.50][00:04.00]Chorus line\r\nNo time here";
    const std::string plain = makeSong("plain.mp3", makeBeatTrack(120.0, 8.0, 44100, 2));
    auto text = [](const std::string& utf8) { return Bytes{3} + bytes(utf8) + Bytes{0}; };
    const Bytes tagged = tag(3, 0,
                             frame(3, "TIT2", text("Amazing Gr\xc3\xa2""ce")) + frame(3, "TPE1", text("The Choir")) +
                                 frame(3, "USLT", uslt(3, {0}, bytes(lyrics))),
                             64) +
                         readFileBytes(plain);
    const std::string song = folder.file("grace.mp3");
    writeFileBytes(song, tagged);
    load(song);
    ASSERT_TRUE(appState.songLoaded);
    ASSERT_NEAR(appState.songBpm, 120.0f, 1.0f);
    changePitchTempo("3", "80");
    const std::string saved = out + "Grace.mp3";
    saveTransposedSongTo(saved, SaveType::Mp3);
    ASSERT_TRUE(recorder->messages().empty()) << recorder->texts().front();
    // 8 s at 80 %, give or take the encoder's padding.
    const double seconds = decodeWithGStreamer(saved).seconds();
    EXPECT_NEAR(seconds, 8.0 / 0.8, 0.15);

    const std::string probed = outputOf("ffprobe -v error -show_entries format=duration -of csv=p=0 '" + saved + "'");
    ASSERT_FALSE(probed.empty()) << "ffprobe reads it";
    EXPECT_NEAR(std::stod(probed), seconds, 0.06);
    const std::string soxLength = outputOf("sox --i -D '" + saved + "'");
    ASSERT_FALSE(soxLength.empty()) << "sox reads it";
    EXPECT_NEAR(std::stod(soxLength), seconds, 0.06);

    const std::string frames = outputOf("mid3v2 --list '" + saved + "'");
    ASSERT_FALSE(frames.empty()) << "mutagen reads the tag";
    EXPECT_EQ(readFileBytes(saved)[3], 4) << "ID3v2.4";
    EXPECT_NE(frames.find("TIT2=Amazing Gr\xc3\xa2""ce"), std::string::npos) << frames;
    EXPECT_NE(frames.find("TPE1=The Choir"), std::string::npos) << frames;
    EXPECT_NE(frames.find("TBPM=" + std::to_string(std::lround(appState.songBpm * 0.8))), std::string::npos)
        << frames;
    EXPECT_NE(frames.find("+3 semitones, 80 %"), std::string::npos) << frames;
    EXPECT_NE(frames.find("[00:01.25]First line"), std::string::npos) << frames;
    EXPECT_NE(frames.find("[00:03.13][00:05.00]Chorus line"), std::string::npos) << frames;

    // A later load reads the lyrics back, at their new times.
    load(saved);
    ASSERT_TRUE(appState.songLoaded);
    // The chorus shows at both of its times.
    ASSERT_EQ(appState.lyricLineCount, 4);
    EXPECT_EQ(appState.lyricLines[0], "First line");
    EXPECT_EQ(appState.lyricTimes[0], 1250u);
    EXPECT_EQ(appState.lyricTimes[1], 3130u);
    EXPECT_EQ(appState.lyricLines[2], "Chorus line");
    EXPECT_EQ(appState.lyricTimes[2], 5000u);
    EXPECT_EQ(appState.lyricLines[3], "No time here");
}

TEST_F(Saving, AFailedSaveSaysSoAndLeavesTheOldFileAsItWas)
{
    std::ofstream(out + "Song.wav") << "the user's older song";
    for (bool wav : {true, false}) {
        recorder.reset();
        recorder = std::make_unique<MessageRecorder>();
        {
            FileSizeLimit full(4096);
            saveTransposedSongTo(out + "Song" + (wav ? ".wav" : ".mp3"), wav ? SaveType::Wave : SaveType::Mp3);
        }
        EXPECT_TRUE(appState.jobFailed) << (wav ? "wav" : "mp3");
        ASSERT_FALSE(recorder->messages().empty()) << (wav ? "wav" : "mp3");
        EXPECT_NE(recorder->messages().front().first.find("File too large"), std::string::npos)
            << recorder->messages().front().first;
        EXPECT_EQ(filesIn(out), std::vector<std::string>{"Song.wav"}) << "no cut file";
        std::ifstream old(out + "Song.wav");
        std::string text((std::istreambuf_iterator<char>(old)), std::istreambuf_iterator<char>());
        EXPECT_EQ(text, "the user's older song");
        EXPECT_FALSE(hasMarkedFile(appState.tempDir));
    }
}

// Saving over a file through a link (a song library of links, say) replaces
// the file the link names, keeps the link, and keeps the file's permissions;
// both for a WAV and for an MP3 save.
TEST_F(Saving, SavingOverALinkWritesItsFileAndKeepsThePermissions)
{
    for (bool wav : {true, false}) {
        const std::string file = out + (wav ? "kept.wav" : "kept.mp3");
        const std::string link = out + (wav ? "link.wav" : "link.mp3");
        std::ofstream(file) << "old";
        chmod(file.c_str(), 0600);
        fs::create_symlink(file, link);
        saveTransposedSongTo(link, wav ? SaveType::Wave : SaveType::Mp3);
        EXPECT_TRUE(recorder->messages().empty()) << (wav ? "wav" : "mp3");
        EXPECT_TRUE(fs::is_symlink(link));
        EXPECT_GT(fs::file_size(file), 44u);
        EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    }
    EXPECT_EQ(filesIn(out), (std::vector<std::string>{"kept.mp3", "kept.wav", "link.mp3", "link.wav"}));
}

// The program's own "replace?" question: Return answers No, and only Yes
// replaces; the song counts as saved only once a save has put its file in
// place.
TEST_F(Saving, ANameTheExtensionTurnsIntoAnExistingFileIsReplacedOnlyWhenTheUserSaysSo)
{
    std::ofstream(out + "Song.wav") << "old";
    bool noByDefault = false;
    whenModalShows([&noByDefault](QWidget* modal) {
        auto* box = static_cast<QMessageBox*>(modal);
        noByDefault = box->defaultButton() == box->button(QMessageBox::No);
        QTest::keyClick(box, Qt::Key_Return);
    });
    saveTransposedSongTo(out + "Song", SaveType::Wave);
    EXPECT_TRUE(noByDefault);
    EXPECT_EQ(fs::file_size(out + "Song.wav"), 3u);
    EXPECT_FALSE(appState.trackSaved) << "nothing was saved";
    whenModalShows([](QWidget* modal) { static_cast<QMessageBox*>(modal)->button(QMessageBox::No)->click(); });
    saveTransposedSongTo(out + "Song", SaveType::Wave);
    EXPECT_EQ(fs::file_size(out + "Song.wav"), 3u);
    EXPECT_FALSE(appState.trackSaved);
    whenModalShows([](QWidget* modal) { static_cast<QMessageBox*>(modal)->button(QMessageBox::Yes)->click(); });
    saveTransposedSongTo(out + "Song", SaveType::Wave);
    EXPECT_EQ(readFileBytes(out + "Song.wav"), readFileBytes(appState.originalWave));
    EXPECT_TRUE(appState.trackSaved);
}

// A save whose target is the loaded song itself is refused, whatever its
// spelling, and the song's bytes stay as they were.
TEST_F(Saving, TheSongItselfIsNeverSavedOver)
{
    const std::vector<uint8_t> song = readFileBytes(appState.songPath);
    fs::create_symlink(appState.songPath, out + "link.mp3");
    for (const std::string& target : {appState.songPath, out + "link.mp3", out + "../tune.mp3"}) {
        SCOPED_TRACE(target);
        recorder.reset();
        recorder = std::make_unique<MessageRecorder>();
        saveTransposedSongTo(target, SaveType::Mp3);
        EXPECT_EQ(recorder->texts(), std::vector<std::string>{kMsgSaveOverSong});
        EXPECT_EQ(readFileBytes(appState.songPath), song);
        EXPECT_FALSE(appState.trackSaved);
    }
}

// A change after a save makes the song unsaved again: the next load asks.
TEST_F(Saving, AChangeAfterASaveIsUnsavedAgain)
{
    saveTransposedSongTo(out + "Song", SaveType::Wave);
    ASSERT_TRUE(appState.trackSaved);
    ASSERT_TRUE(waitForJobThreads(std::chrono::seconds(10)));  // the copy's thread ends a moment later
    changePitchTempo("-4", "100");
    EXPECT_FALSE(appState.trackSaved);
}

// The save dialog suggests a name that says what changed, in the song's own
// folder, and after a save in the folder saved to.
TEST_F(Saving, TheSuggestedNameSaysWhatChanged)
{
    struct Case {
        int32_t semitones;
        int32_t percent;
        const char* name;
        int32_t cents = 0;
    };
    const Case cases[] = {{3, 80, "tune (+3, 80 %)"}, {-2, 100, "tune (-2)"}, {0, 150, "tune (150 %)"},
                          {5, 0, "tune (+5)"},        {0, 100, "tune"}, {3, 80, "tune (+3 +20 ct, 80 %)", 20},
                          {0, 100, "tune (-7 ct)", -7}};
    const int32_t semitones = appState.pitchSemitones, percent = appState.tempoPercent;
    for (const Case& c : cases) {
        appState.pitchSemitones = c.semitones;
        appState.tempoPercent = c.percent;
        appState.pitchCents = c.cents;
        EXPECT_EQ(suggestedSaveName(), c.name);
    }
    appState.pitchSemitones = semitones;
    appState.tempoPercent = percent;
    appState.pitchCents = 0;
    const std::string songFolder = appState.songPath.substr(0, appState.songPath.rfind('/') + 1);
    EXPECT_EQ(suggestedSavePath(), songFolder + "tune (+3).mp3");
    saveTransposedSongTo(out + "Song", SaveType::Wave);
    EXPECT_EQ(suggestedSavePath(), out + "tune (+3).mp3");
    // The next run remembers it too.
    appState.lastSaveFolder.clear();
    EXPECT_EQ(suggestedSavePath(), out + "tune (+3).mp3");
}

// The suggestion leaves out what the save dialog's name field gives a
// meaning of its own (quotes make a list of names, *, ? and brackets wildcards, a
// leading ~ the home folder, slashes folders) and keeps the rest.
TEST_F(Saving, TheSuggestedNameHoldsNothingTheDialogReadsAsMoreThanAName)
{
    struct Case {
        const char* song;
        const char* suggested;
    };
    const Case cases[] = {
        {"it's a \"quoted\" & weird; name", "it's a quoted & weird; name (+3)"},
        {"a*b?c [live]", "abc live (+3)"},
        {"~home", "home (+3)"},
        {"back\\slash", "backslash (+3)"},
        {"tab\there", "tabhere (+3)"},
        {"caf\xc3\xa9 \xe2\x80\x94 \xe5\xa3\xb0", "caf\xc3\xa9 \xe2\x80\x94 \xe5\xa3\xb0 (+3)"},
    };
    for (const Case& c : cases) {
        appState.songName = c.song;
        EXPECT_EQ(suggestedSaveName(), c.suggested) << c.song;
    }
}

// The save dialog shows the suggestion with a lower-case extension for
// either file type, and Return saves under exactly that name, quotes and
// all left out.
TEST_F(Saving, TheDialogSavesTheSuggestedNameAsShown)
{
    appState.songName = "it's a \"quoted\" & weird; name";
    std::string shownAsMp3, shownAsWav;
    whenSaveDialogShows([&](QFileDialog* dialog) {
        auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
        auto* types = dialog->findChild<QComboBox*>("fileTypeCombo");
        ASSERT_TRUE(name && types);
        shownAsMp3 = name->text().toStdString();
        // As a person picks the type: the list, then Return on its second entry.
        types->setFocus();
        QTest::keyClick(types, Qt::Key_Down);
        shownAsWav = name->text().toStdString();
        QTest::keyClick(types, Qt::Key_Up);
        QTest::keyClick(name, Qt::Key_Return);
    });
    handleCommand(CMD_SAVE);
    EXPECT_EQ(shownAsMp3, "it's a quoted & weird; name (+3).mp3");
    EXPECT_EQ(shownAsWav, "it's a quoted & weird; name (+3).wav");
    const std::string songFolder = appState.songPath.substr(0, appState.songPath.rfind('/') + 1);
    EXPECT_TRUE(fs::exists(songFolder + "it's a quoted & weird; name (+3).mp3"))
        << "the folder holds: " << testing::PrintToString(filesIn(songFolder));
    EXPECT_TRUE(appState.trackSaved);
}

// A file in a folder that cannot be written (for root too: a "folder" that
// is a file; the end-to-end test has a read-only one) is refused before any
// work, in the system's words, and the dialog comes back with the name chosen, in the
// deepest folder on its way that is there.
TEST_F(Saving, AFolderThatCannotBeWrittenIsRefusedAndTheDialogComesBack)
{
    std::ofstream(out + "notes.txt") << "x";
    struct Case {
        std::string chosen;
        const char* reason;
        std::string offered;
    };
    const Case cases[] = {{out + "notes.txt/kept", "Not a directory", out + "kept"},
                          {out + "notes.txt/deeper/kept", "Not a directory", out + "kept"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chosen);
        recorder.reset();
        recorder = std::make_unique<MessageRecorder>();
        const int32_t saves = appState.saveCounter;
        std::string offeredAgain;
        whenSaveDialogShows([&](QFileDialog* first) {
            auto* name = first->findChild<QLineEdit*>("fileNameEdit");
            ASSERT_NE(name, nullptr);
            name->setText(QString::fromStdString(c.chosen));
            QMetaObject::invokeMethod(first, "accept");
            // The next dialog, once this one has gone (a new one may take
            // its very address).
            whenTrue(
                [gone = QPointer<QFileDialog>(first)] {
                    auto* now = dynamic_cast<QFileDialog*>(QApplication::activeModalWidget());
                    return !gone && now && now->isVisible();
                },
                [&] {
                    auto* dialog = static_cast<QFileDialog*>(QApplication::activeModalWidget());
                    offeredAgain = dialog->selectedFiles().value(0).toStdString();
                    dialog->reject();
                });
        });
        handleCommand(CMD_SAVE);
        ASSERT_EQ(recorder->texts().size(), 1u);
        const std::string said = recorder->texts().front();
        EXPECT_NE(said.find(c.chosen + ".mp3"), std::string::npos) << said;
        EXPECT_NE(said.find(c.reason), std::string::npos) << said;
        EXPECT_EQ(offeredAgain, c.offered) << "the dialog did not come back there";
        EXPECT_EQ(appState.saveCounter, saves) << "the save began its work";
        EXPECT_FALSE(appState.trackSaved);
    }
    EXPECT_EQ(filesIn(out), std::vector<std::string>{"notes.txt"});
}

// Closing the window with a change not saved asks Save / Discard / Cancel
// (Save by default): Cancel keeps the window, Discard closes it.
TEST_F(Saving, ClosingWithAnUnsavedChangeAsksSaveDiscardOrCancel)
{
    QWidget* window = appState.mainWindow;
    window->show();
    ASSERT_TRUE(window->isVisible());
    std::string asked;
    bool saveByDefault = false;
    whenModalShows([&](QWidget* modal) {
        auto* box = static_cast<QMessageBox*>(modal);
        asked = box->text().toStdString();
        saveByDefault = box->defaultButton() == box->button(QMessageBox::Save);
        box->button(QMessageBox::Cancel)->click();
    });
    handleCommand(CMD_CLOSE);
    QTest::qWait(100);
    EXPECT_TRUE(window->isVisible()) << "Cancel keeps the window";
    EXPECT_NE(asked.find("'tune'"), std::string::npos) << asked;
    EXPECT_TRUE(saveByDefault);

    whenModalShows([](QWidget* modal) { static_cast<QMessageBox*>(modal)->button(QMessageBox::Discard)->click(); });
    handleCommand(CMD_CLOSE);
    QTest::qWait(100);
    EXPECT_FALSE(window->isVisible()) << "Discard closes it";
    shutDown();
    ASSERT_EQ(startWindowProgram(), "");  // for TearDown
}

TEST_F(Saving, TheLoadCommandAsksFirstAndRefusesWhileCompressing)
{
    const std::string other = makeSong("other.wav", makeTone(330.0, 2.0, 44100, 2));
    // No: the question comes again at the next load.
    std::string asked;
    whenModalShows([&asked](QWidget* modal) {
        auto* box = static_cast<QMessageBox*>(modal);
        asked = box->text().toStdString() + "|" + box->windowTitle().toStdString();
        box->button(QMessageBox::No)->click();
    });
    appState.compressing = true;
    openSongCommand(other);
    EXPECT_EQ(asked, "Would you like to save\nthe 'tune' track\n with new pitch and tempo?|tune");
    EXPECT_FALSE(appState.trackSaved);
    ASSERT_EQ(recorder->texts(), std::vector<std::string>{"Still compressing the MP3 file...Please wait..."});
    EXPECT_EQ(appState.songName, "tune") << "nothing was loaded";
    appState.compressing = false;
}

// Closing the program (as Ctrl+C or the end of a session does) while an MP3
// save compresses, in the application's own event loop and close path: the
// compression stops at once instead of running to the song's end (about
// 8 s for this song), and nothing is left under the name, beside it, or in
// the temporary folder. Nothing new starts on the way out either.
TEST_F(Saving, ClosingWhileAnMp3SaveCompressesStopsItWithNothingLeft)
{
    load(makeSong("long.wav", makeTone(440.0, 1200.0, 44100, 2)));
    ASSERT_TRUE(appState.songLoaded);
    changePitchTempo("2", "100");
    ASSERT_TRUE(appState.pitchTempoChanged);
    std::chrono::steady_clock::time_point closedAt;
    whenTrue([this] { return appState.compressing.load() && currentProgressDialog() != nullptr &&
                             !filesIn(out).empty(); },
             [&closedAt] {
                 closedAt = std::chrono::steady_clock::now();
                 appState.mainWindow->close();
             });
    QTimer::singleShot(0, [this] { saveTransposedSongTo(out + "Closing.mp3", SaveType::Mp3); });
    QApplication::exec();
    // The close also posted a quit of its own that no loop took; the next
    // test's loops must not take it either (the program ends here).
    QCoreApplication::removePostedEvents(qApp, QEvent::Quit);
    shutDown();
    EXPECT_LT(std::chrono::steady_clock::now() - closedAt, std::chrono::seconds(5));
    EXPECT_EQ(filesIn(out), std::vector<std::string>{});
    EXPECT_FALSE(appState.trackSaved);
    EXPECT_FALSE(hasMarkedFile(appState.tempDir));
    ASSERT_EQ(startWindowProgram(), "");  // for TearDown
}

}  // namespace
