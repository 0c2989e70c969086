// Cents, the engine and the song's own tuning in the window program, with
// the real graphs and the sound heard from the PulseAudio null sink: the
// pitch and tempo dialog's cents and engine choice, given through the gate,
// are heard at once and rendered, shown in the title band and remembered;
// T brings a song measured off A = 440 Hz back to it; + and - keep the
// cents.
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <chrono>
#include <cmath>
#include <string>

#include "app/Commands.h"
#include "core/AppState.h"
#include "jobs/PitchTempoDialog.h"
#include "jobs/PitchTempoJob.h"
#include "jobs/Saving.h"
#include "skin/TextDisplays.h"
#include "tags/SavedTags.h"
#include "tests/jobs/ProgramTestSupport.h"

namespace {

constexpr int kRate = 44100;

PitchTempoDialog* openDialog()
{
    return dynamic_cast<PitchTempoDialog*>(QApplication::activeModalWidget());
}

bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

using FineTuning = ProgramTest;

// +2 semitones and +50 cents with the finest engine keeping the voice: the
// live stage plays 2.5 semitones up at once, the rendered track too, the
// title band says so, the save's name and tag carry it, and the engine
// choice is remembered for the next run.
TEST_F(FineTuning, TheDialogsCentsAndEngineAreHeardShownAndRemembered)
{
    if (!nullSinkReady())
        return;
    load(makeSong("tune.wav", makeTone(440.0, 12.0, kRate, 2)));
    ASSERT_TRUE(appState.songLoaded);
    askPitchTempo("2", "100", [] {
        PitchTempoDialog* dialog = openDialog();
        ASSERT_NE(dialog, nullptr);
        EXPECT_FALSE(dialog->keepVoice()->isEnabled()) << "the voice is kept by the finest engine only";
        dialog->cents()->edit()->setText("50");
        QTest::mouseClick(dialog->finestEngine(), Qt::LeftButton, {}, QPoint(4, dialog->finestEngine()->height() / 2));
        EXPECT_TRUE(dialog->keepVoice()->isEnabled());
        dialog->keepVoice()->setChecked(true);
    });
    EXPECT_EQ(appState.pitchSemitones, 2);
    EXPECT_EQ(appState.pitchCents, 50);
    EXPECT_TRUE(appState.finestEngine);
    EXPECT_TRUE(appState.keepVoice);
    EXPECT_TRUE(appState.pitchTempoChanged);
    const double wanted = 440.0 * std::exp2(2.5 / 12.0);
    // 0.5 % is under 9 cents: the 50 cents are heard, not rounded away.
    EXPECT_NEAR(heardFrequency(listen(1.0)), wanted, wanted * 0.005) << "the live stage";
    for (int i = 0; i < 2000 && pitchTempoRenderOutstanding(); ++i)
        runEventsFor(std::chrono::milliseconds(10));
    ASSERT_FALSE(pitchTempoRenderOutstanding());
    EXPECT_FALSE(appState.jobFailed);
    EXPECT_NEAR(heardFrequency(listen(1.0)), wanted, wanted * 0.005) << "the rendered track";

    EXPECT_TRUE(contains(songStateText(), "+2 st +50 ct")) << songStateText();
    EXPECT_TRUE(contains(songStateText(), "fine \u00B7 voice")) << songStateText();
    EXPECT_EQ(suggestedSaveName(), "tune (+2 +50 ct)");
    EXPECT_TRUE(contains(tagsForSavedSong().comment, "+2 semitones +50 cents")) << tagsForSavedSong().comment;
    EXPECT_TRUE(contains(tagsForSavedSong().comment, "the finest engine keeping the voice"));

    appState.finestEngine = false;
    appState.keepVoice = false;
    recallEngineChoice();
    EXPECT_TRUE(appState.finestEngine);
    EXPECT_TRUE(appState.keepVoice);
}

// A song the load measured 30 cents sharp: the title band says so, and T
// sets -30 cents, heard at once (the tone at A = 440 Hz again); + keeps the
// cents. Without a measured tuning T does nothing.
TEST_F(FineTuning, TBringsASongMeasuredOffTuneToA440)
{
    if (!nullSinkReady())
        return;
    const double sharp = 440.0 * std::exp2(30.0 / 1200.0);
    appState.finestEngine = false;  // whatever an earlier test left remembered
    load(makeSong("sharp.wav", makeTone(sharp, 12.0, kRate, 2)));
    ASSERT_TRUE(appState.songLoaded);
    QTest::keyClick(appState.mainWindow, Qt::Key_T);
    EXPECT_EQ(appState.pitchCents, 0) << "no tuning was measured";
    EXPECT_FALSE(contains(songStateText(), "tuned"));

    // What the load's tuning measure leaves for such a song.
    appState.songTuningKnown = true;
    appState.songTuningCents = 30.4f;
    EXPECT_TRUE(contains(songStateText(), "tuned +30 ct")) << songStateText();
    QTest::keyClick(appState.mainWindow, Qt::Key_T);
    EXPECT_EQ(appState.pitchCents, -30);
    EXPECT_EQ(appState.pitchSemitones, 0);
    // 0.3 % is 5 cents: the song plays at 440 Hz, not at its own 447.7.
    EXPECT_NEAR(heardFrequency(listen(1.0)), 440.0, 440.0 * 0.003);

    QTest::keyClick(appState.mainWindow, Qt::Key_Plus);
    EXPECT_EQ(appState.pitchSemitones, 1);
    EXPECT_EQ(appState.pitchCents, -30) << "+ keeps the cents";
    const double up = 440.0 * std::exp2(1.0 / 12.0);
    EXPECT_NEAR(heardFrequency(listen(1.0)), up, up * 0.003);
}

// The dialog: the cents take -50..50 and OK refuses more with a word; the
// tuning button sets the cents that bring the song to A = 440 Hz, and is
// off while the song's tuning is not known.
TEST(FineTuningDialog, CentsRangeAndTheTuningButton)
{
    resetAppState();
    appState.songLoaded = true;
    appState.tempoPercent = 100;
    {
        PitchTempoDialog dialog(nullptr);
        EXPECT_FALSE(dialog.tuneButton()->isEnabled());
        MessageRecorder recorder;
        dialog.cents()->edit()->setText("60");
        dialog.okPressed();
        EXPECT_EQ(recorder.texts(), std::vector<std::string>{kMsgCentsRange});
        EXPECT_FALSE(dialog.jobRequested());
    }
    struct Case {
        float tuning;
        const char* cents;
    } const cases[] = {{30.4f, "-30"}, {-12.6f, "13"}, {49.5f, "-50"}, {-0.2f, "0"}};
    for (const Case& c : cases) {
        appState.songTuningKnown = true;
        appState.songTuningCents = c.tuning;
        PitchTempoDialog dialog(nullptr);
        ASSERT_TRUE(dialog.tuneButton()->isEnabled());
        dialog.tuneButton()->click();
        EXPECT_EQ(dialog.cents()->edit()->text().toStdString(), c.cents) << c.tuning;
    }
    resetAppState();
}

}  // namespace
