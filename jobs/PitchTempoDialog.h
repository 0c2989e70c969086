// The pitch and tempo dialog: where the user sets the transposition in
// semitones (-12..12) with a fine tuning in cents (-50..50), the tempo in
// percent of the song's own (50..200), and the engine: "Quick" (the
// default) or "Finest (slower render)", which can keep the voice's
// character. The engine and the voice choice are remembered between runs;
// a button brings the song to A = 440 Hz when its tuning was measured;
// and whether the practice loop speeds up (jobs/LoopSpeedUp.h): its start
// and end tempos and its step a pass.
// OK stores the values, plays them at once from the same place in the song
// and runs the pitch and tempo job, which renders them exactly, under the
// job runner. The
// edit boxes keep whatever is typed; OK with a value that is not a whole
// number in its range refuses it with a message that says the range, and
// keeps the dialog open with that value selected for typing over.
//
// Threads: user-interface thread only.
#pragma once

#include <QDialog>

#include <cstdint>
#include <string>

#include "jobs/HeardChange.h"

class QGroupBox;
class QCheckBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QToolButton;

// What OK says of a value the job cannot use (caption kPitchTempoCaption).
inline constexpr const char* kPitchTempoCaption = "Pitch/Tempo";
inline constexpr const char* kMsgSemitonesRange = "The transposition is a whole number of semitones from -12 to 12.";
inline constexpr const char* kMsgTempoRange = "The tempo is a whole percentage of the song's own, from 50 to 200.";
inline constexpr const char* kMsgSpeedUpRange =
    "To speed up the loop, its start and end tempos are whole percentages from 50 to 200, the start no faster "
    "than the end, and the step a pass a whole percentage from 1 to 150.";
inline constexpr const char* kMsgCentsRange = "The fine tuning is a whole number of cents from -50 to 50.";

// The dialog's texts for the engine and the tuning.
inline constexpr const char* kQuickEngineText = "Quick";
inline constexpr const char* kFinestEngineText = "Finest (slower render)";
inline constexpr const char* kKeepVoiceText = "Keep the voice's character";
inline constexpr const char* kTuneText = "To A = 440 Hz";

// A number typed into an edit box, read as the dialog reads it: at most its
// first 9 characters, leading blanks and a sign allowed, digits up to the
// first other character; no digits give 0.
int32_t dialogInteger(const std::string& text);

// OK's rules for the two typed texts: a semitone value outside -12..12
// becomes 0; a tempo outside 50..200 leaves tempoPercent and targetBpm as
// they were, one inside sets targetBpm = tempo x songBpm x 0.01 in single
// precision (0 for a song without a measured tempo, which the render then
// re-times by the percentage alone).
void storePitchTempoInput(const std::string& semitoneText, const std::string& tempoText);

// OK's rule for the cents and the engine: the cents as typed (already
// checked to lie in -50..50), the engine, and whether it keeps the voice
// (only the finest engine does). Remembers the engine and the voice choice
// for the next runs.
void storeFineInput(const std::string& centsText, bool finestEngine, bool keepVoice);

// The engine and voice choice remembered from an earlier run, into
// appState (at start-up).
void recallEngineChoice();

// The cents that bring a song tuned `songTuningCents` away from A = 440 Hz
// back to it: the opposite, rounded to whole cents, within -50..50.
int32_t centsToA440(float songTuningCents);

// The T key: the cents set to bring the song to A = 440 Hz, played at once
// and rendered as any change; nothing when the song's tuning is not known
// or the cents are already so.
void tuneToA440();

// A free-text edit box with two arrow buttons (and the Up/Down keys) that
// step the number in it by 1 within a range.
class SteppedEdit : public QWidget {
public:
    SteppedEdit(QWidget* parent, Qt::Orientation arrows);
    // Steps stay within the range.
    void setRange(int32_t lowest, int32_t highest);
    // Whether the edit holds a whole number within the range (blanks around
    // it and a sign allowed).
    bool holdsValueInRange() const;
    void stepBy(int32_t delta);
    QLineEdit* edit() const { return edit_; }
    QToolButton* upButton() const { return up_; }
    QToolButton* downButton() const { return down_; }
    void placeArrows(const QRect& rect);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QLineEdit* edit_;
    QToolButton* up_;
    QToolButton* down_;
    int32_t lowest_ = 0;
    int32_t highest_ = 0;
};

class PitchTempoDialog : public QDialog {
public:
    explicit PitchTempoDialog(QWidget* owner);
    SteppedEdit* semitones() const { return semitones_; }
    SteppedEdit* tempo() const { return tempo_; }
    // "Speed up the loop": on or off, and its start, step and end tempos.
    QGroupBox* speedUp() const { return speedUp_; }
    SteppedEdit* speedUpStart() const { return speedStart_; }
    SteppedEdit* speedUpStep() const { return speedStep_; }
    SteppedEdit* speedUpEnd() const { return speedEnd_; }
    SteppedEdit* cents() const { return cents_; }
    QRadioButton* quickEngine() const { return quick_; }
    QRadioButton* finestEngine() const { return finest_; }
    QCheckBox* keepVoice() const { return keepVoice_; }
    // Sets the cents box to bring the song to A = 440 Hz; disabled while the
    // song's tuning is not known.
    QPushButton* tuneButton() const { return tune_; }
    // Whether OK ended the dialog with a song loaded (the job is to run).
    bool jobRequested() const { return jobRequested_; }
    // Where the song stood when OK was pressed, under the values before it.
    const HeardPlace& heardBefore() const { return heardBefore_; }

    void okPressed();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    SteppedEdit* semitones_;
    SteppedEdit* tempo_;
    QGroupBox* speedUp_;
    SteppedEdit* speedStart_;
    SteppedEdit* speedStep_;
    SteppedEdit* speedEnd_;
    SteppedEdit* cents_;
    QRadioButton* quick_;
    QRadioButton* finest_;
    QCheckBox* keepVoice_;
    QPushButton* tune_;
    bool jobRequested_ = false;
    HeardPlace heardBefore_;
};

// Command 10: opens the dialog modally and, after OK, runs the job.
void showPitchTempoDialog();

// The values now in appState are played at once from the place `before`
// and rendered by the job, as after OK (the keys that transpose use it too).
void applyPitchTempoChange(const HeardPlace& before);

// One semitone up (+1) or down (-1) at once, through the same job as the
// dialog; nothing past -12 or 12, or without a song. The cents stay.
void transposeBy(int32_t semitones);
