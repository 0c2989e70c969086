// The pitch and tempo dialog: what it shows, how its arrows step, and how OK
// reads what was typed.
#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QWidget>

#include <clocale>
#include <cstdio>

#include "core/AppState.h"
#include "jobs/PitchTempoDialog.h"
#include "jobs/PitchTempoJob.h"
#include "tests/jobs/ProgramTestSupport.h"

namespace {

class PitchTempoDialogTest : public ::testing::Test {
protected:
    void SetUp() override { resetAppState(); }
    void TearDown() override { resetAppState(); }
};

TEST_F(PitchTempoDialogTest, TypedValuesFollowTheRules)
{
    struct Case {
        const char* semitones;
        const char* tempo;
        int32_t wantSemitones;
        int32_t wantTempo;  // the tempo before OK is 100
    } const cases[] = {
        {"3", "120", 3, 120},
        {"13", "100", 0, 100},    // out of range: 0
        {"-20", "100", 0, 100},
        {"-12", "50", -12, 50},
        {"7abc", "200", 7, 200},  // digits up to the first other character
        {"  +4", "49", 4, 100},   // a tempo outside 50..200 leaves it alone
        {"x", "201", 0, 100},     // no digits: 0
        {"0000000012", "150", 1, 150},  // only nine characters are read: 000000001
    };
    for (const Case& c : cases) {
        appState.songBpm = 120.0f;
        appState.tempoPercent = 100;
        appState.targetBpm = 120.0f;
        storePitchTempoInput(c.semitones, c.tempo);
        EXPECT_EQ(appState.pitchSemitones, c.wantSemitones) << c.semitones;
        EXPECT_EQ(appState.tempoPercent, c.wantTempo) << c.tempo;
    }
}

TEST_F(PitchTempoDialogTest, TargetTempoIsTheSongsTempoTimesThePercentInSinglePrecision)
{
    appState.songBpm = 120.0f;
    storePitchTempoInput("0", "110");
    EXPECT_EQ(appState.targetBpm, 132.0f);
    // A song without a tempo: the percent is kept, the target tempo is 0, so
    // the job leaves the tempo alone.
    appState.songBpm = 0.0f;
    storePitchTempoInput("0", "150");
    EXPECT_EQ(appState.tempoPercent, 150);
    EXPECT_EQ(appState.targetBpm, 0.0f);
}

TEST_F(PitchTempoDialogTest, SwitchesUseAPointWhateverTheLocale)
{
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    const std::string saved = previous ? previous : "C";
    // A locale with a decimal comma (scripts/setup.sh test makes it).
    ASSERT_NE(std::setlocale(LC_NUMERIC, "de_DE.UTF-8"), nullptr) << "the locale de_DE.UTF-8 is not generated";
    char shown[16];
    std::snprintf(shown, sizeof shown, "%.1f", 1.5);
    EXPECT_STREQ(shown, "1,5");
    EXPECT_EQ(bpmSwitch(126.0f), "-bpm=126.000000");
    EXPECT_EQ(bpmSwitch(132.5f), "-bpm=132.500000");
    EXPECT_EQ(pitchSwitch(-3), "-pitch=-3");
    std::setlocale(LC_NUMERIC, saved.c_str());
}

TEST_F(PitchTempoDialogTest, OpensWithTheValuesAndStepsWithinTheRanges)
{
    appState.songLoaded = true;
    appState.songBpm = 100.0f;
    appState.pitchSemitones = 11;
    appState.tempoPercent = 199;
    QWidget owner;
    owner.move(200, 150);
    PitchTempoDialog dialog(&owner);
    EXPECT_EQ(dialog.pos(), owner.geometry().topLeft() + QPoint(87, 60));
    EXPECT_EQ(dialog.semitones()->edit()->text(), "11");
    EXPECT_EQ(dialog.tempo()->edit()->text(), "199");
    dialog.semitones()->upButton()->click();
    dialog.semitones()->upButton()->click();
    EXPECT_EQ(dialog.semitones()->edit()->text(), "12");
    dialog.tempo()->upButton()->click();
    dialog.tempo()->upButton()->click();
    EXPECT_EQ(dialog.tempo()->edit()->text(), "200");
    dialog.semitones()->edit()->setText("-12");
    dialog.semitones()->downButton()->click();
    EXPECT_EQ(dialog.semitones()->edit()->text(), "-12");
}

// Tab goes from the semitones to the tempo, the two values set most, and
// only then to the cents and the way to A = 440 Hz: the keys a singer has
// learnt (type the semitones, Tab, type the tempo, Return) still work.
TEST_F(PitchTempoDialogTest, TabGoesFromTheSemitonesToTheTempoThenToTheCents)
{
    appState.songLoaded = true;
    appState.songBpm = 100.0f;
    appState.songTuningKnown = true;
    appState.songTuningCents = 20.0f;
    PitchTempoDialog dialog(nullptr);
    dialog.show();
    QApplication::setActiveWindow(&dialog);
    dialog.semitones()->edit()->setFocus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), dialog.tempo()->edit());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), dialog.cents()->edit());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), dialog.tuneButton());
}

// A song whose tempo could not be measured is re-timed by percent: the box
// starts at 100 and steps and takes 50..200 as for any song; OK stores the
// percentage with no beats per minute.
TEST_F(PitchTempoDialogTest, WithoutASongTempoTheTempoIsSetInPercent)
{
    appState.songLoaded = true;
    appState.songBpm = 0.0f;
    appState.tempoPercent = 100;
    PitchTempoDialog dialog(nullptr);
    EXPECT_EQ(dialog.tempo()->edit()->text(), "100");
    EXPECT_FALSE(dialog.tempo()->edit()->isReadOnly());
    dialog.tempo()->downButton()->click();
    EXPECT_EQ(dialog.tempo()->edit()->text(), "99");
    dialog.tempo()->edit()->setText("60");
    dialog.okPressed();
    EXPECT_TRUE(dialog.jobRequested());
    EXPECT_EQ(appState.tempoPercent, 60);
    EXPECT_EQ(appState.targetBpm, 0.0f);
    EXPECT_EQ(tempoSwitch(appState.tempoPercent, appState.targetBpm, appState.songBpm), "-tempo=-40");
}

TEST_F(PitchTempoDialogTest, OkWithoutASongRunsNothing)
{
    appState.songLoaded = false;
    PitchTempoDialog dialog(nullptr);
    dialog.semitones()->edit()->setText("5");
    dialog.okPressed();
    EXPECT_FALSE(dialog.jobRequested());
    EXPECT_EQ(appState.pitchSemitones, 0);
}

// A value typed out of its range, or not a whole number, stays in its box
// as typed (never cut to what fits: "15" does not become "1"); OK refuses
// it with a message that says the range, keeps the dialog open with the
// value selected to be typed over, and stores nothing until both can be
// used.
TEST_F(PitchTempoDialogTest, AValueOutOfRangeStaysAsTypedAndOkRefusesItWithAWord)
{
    appState.songLoaded = true;
    appState.songBpm = 100.0f;
    appState.tempoPercent = 100;
    appState.pitchSemitones = 0;
    PitchTempoDialog dialog(nullptr);
    dialog.show();
    struct Case {
        bool semitones;
        const char* typed;
        const char* said;
    };
    const Case cases[] = {
        {true, "15", kMsgSemitonesRange},  {true, "-13", kMsgSemitonesRange}, {true, "abc", kMsgSemitonesRange},
        {true, "7abc", kMsgSemitonesRange}, {false, "300", kMsgTempoRange},   {false, "5", kMsgTempoRange},
        {false, "49", kMsgTempoRange},     {false, "x5", kMsgTempoRange},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        MessageRecorder recorder;
        dialog.semitones()->edit()->setText("2");
        dialog.tempo()->edit()->setText("100");
        QLineEdit* edit = (c.semitones ? dialog.semitones() : dialog.tempo())->edit();
        edit->setFocus();
        edit->selectAll();
        QTest::keyClicks(edit, c.typed);
        EXPECT_EQ(edit->text().toStdString(), c.typed) << "the box did not keep what was typed";
        QTest::keyClick(edit, Qt::Key_Return);
        EXPECT_EQ(recorder.texts(), std::vector<std::string>{c.said});
        EXPECT_TRUE(dialog.isVisible());
        EXPECT_FALSE(dialog.jobRequested());
        EXPECT_EQ(appState.pitchSemitones, 0);
        EXPECT_EQ(appState.tempoPercent, 100);
        EXPECT_EQ(dialog.focusWidget(), edit);
        EXPECT_EQ(edit->selectedText().toStdString(), c.typed) << "ready to be typed over";
    }
    // Mended, OK takes both.
    MessageRecorder recorder;
    dialog.semitones()->edit()->setText(" -1 ");
    dialog.tempo()->edit()->selectAll();
    QTest::keyClicks(dialog.tempo()->edit(), "50");
    QTest::keyClick(dialog.tempo()->edit(), Qt::Key_Return);
    EXPECT_TRUE(recorder.texts().empty());
    EXPECT_TRUE(dialog.jobRequested());
    EXPECT_EQ(appState.pitchSemitones, -1);
    EXPECT_EQ(appState.tempoPercent, 50);
}

// Every part of the dialog lies inside it with a margin, and every text
// fits its place in the font the dialog really has (fonts differ between
// machines): group titles, the label, the buttons, the longest values in the
// edit boxes. The dialog's picture is kept in the build tree to look at.
TEST_F(PitchTempoDialogTest, EveryTextFitsAndNothingTouchesTheEdges)
{
    appState.songLoaded = true;
    appState.songBpm = 100.0f;
    appState.tempoPercent = 100;
    PitchTempoDialog dialog(nullptr);
    dialog.show();
    const QRect inside = dialog.rect().adjusted(4, 4, -4, -4);
    for (QWidget* part : dialog.findChildren<QWidget*>()) {
        if (!part->isVisibleTo(&dialog))
            continue;
        SCOPED_TRACE(part->metaObject()->className() + std::string(" ") + part->objectName().toStdString());
        EXPECT_TRUE(inside.contains(part->geometry())) << "at " << part->x() << "," << part->y() << " "
                                                       << part->width() << "x" << part->height();
    }
    for (QGroupBox* group : dialog.findChildren<QGroupBox*>()) {
        SCOPED_TRACE(group->title().toStdString());
        EXPECT_LE(group->fontMetrics().horizontalAdvance(group->title()) + 16, group->width());
    }
    for (QLabel* label : dialog.findChildren<QLabel*>())
        EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()), label->width()) << label->text().toStdString();
    for (QPushButton* button : dialog.findChildren<QPushButton*>()) {
        if (button->isVisibleTo(&dialog)) {
            EXPECT_LE(button->fontMetrics().horizontalAdvance(button->text()) + 8, button->width())
                << button->text().toStdString();
        }
    }
    for (const char* widest : {"-12", "200"}) {
        QLineEdit* edit = (widest[0] == '-' ? dialog.semitones() : dialog.tempo())->edit();
        EXPECT_LE(edit->fontMetrics().horizontalAdvance(widest) + 8, edit->width()) << widest;
    }
    const QImage picture = dialog.grab().toImage();
    const qreal scale = picture.devicePixelRatio();
    picture.save(QString("pitch-tempo-dialog-%1x.png").arg(scale));
    if (scale >= 2) {
        // Text drawn at the screen's resolution, not enlarged: an enlarged
        // label would come in 2 x 2 blocks of one colour.
        QLabel* label = dialog.findChild<QLabel*>();
        ASSERT_NE(label, nullptr);
        const QRect area(label->geometry().topLeft() * 2, label->geometry().size() * 2);
        int mixedBlocks = 0;
        for (int y = area.top(); y + 1 < area.bottom(); y += 2)
            for (int x = area.left(); x + 1 < area.right(); x += 2) {
                const QRgb c = picture.pixel(x, y);
                if (picture.pixel(x + 1, y) != c || picture.pixel(x, y + 1) != c || picture.pixel(x + 1, y + 1) != c)
                    ++mixedBlocks;
            }
        EXPECT_GT(mixedBlocks, 20);
    }
}

}  // namespace
