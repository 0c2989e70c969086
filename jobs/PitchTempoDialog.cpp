#include "jobs/PitchTempoDialog.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <initializer_list>

#include "core/AppState.h"
#include "core/Messages.h"
#include "graphs/GrowingPlayback.h"
#include "jobs/DialogStyle.h"
#include "jobs/JobRunner.h"
#include "jobs/LoopSpeedUp.h"
#include "jobs/PitchTempoJob.h"
#include "jobs/HeardChange.h"
#include "jobs/Playback.h"
#include "jobs/RememberedFolders.h"
#include "jobs/Saving.h"
#include "skin/Cursors.h"
#include "skin/TextDisplays.h"
#include "stretch/PitchTempo.h"
#include "stretch/StretchCommand.h"

namespace {

constexpr int32_t kMaxSemitones = 12;
// Where the engine and voice choice are remembered between runs.
constexpr const char* kFinestEngineKey = "stretch/finestEngine";
constexpr const char* kKeepVoiceKey = "stretch/keepVoice";
// Where the dialog opens: over the pitch and tempo button.
const QPoint kDialogOffset(87, 60);

}  // namespace

int32_t dialogInteger(const std::string& text)
{
    const std::string head = text.substr(0, 9);
    size_t at = 0;
    while (at < head.size() && std::isspace(static_cast<unsigned char>(head[at])))
        ++at;
    bool negative = false;
    if (at < head.size() && (head[at] == '+' || head[at] == '-'))
        negative = head[at++] == '-';
    int64_t value = 0;
    while (at < head.size() && std::isdigit(static_cast<unsigned char>(head[at])))
        value = value * 10 + (head[at++] - '0');  // nine characters cannot overflow
    return static_cast<int32_t>(negative ? -value : value);
}

void storePitchTempoInput(const std::string& semitoneText, const std::string& tempoText)
{
    AppState& s = appState;
    int32_t semitones = dialogInteger(semitoneText);
    if (semitones > kMaxSemitones || semitones < -kMaxSemitones)
        semitones = 0;
    s.pitchSemitones = semitones;
    const int32_t tempo = dialogInteger(tempoText);
    if (tempo >= kLowestTempo && tempo <= kHighestTempo) {
        s.tempoPercent = tempo;
        s.targetBpm = targetBpmFor(tempo, s.songBpm);
    }
}

void storeFineInput(const std::string& centsText, bool finestEngine, bool keepVoice)
{
    AppState& s = appState;
    s.pitchCents = std::clamp(dialogInteger(centsText), -kMostCents, kMostCents);
    s.finestEngine = finestEngine;
    s.keepVoice = keepVoice;
    // Written once the change is heard, and only when the choice is new:
    // the settings file is made safe on the disk, which waits behind the
    // tracks a render has just written (400 ms for an hour of song here),
    // and the change would wait with it.
    QTimer::singleShot(0, qApp, [finestEngine, keepVoice] {
        QSettings settings = programSettings();
        if (!settings.contains(kFinestEngineKey) || settings.value(kFinestEngineKey).toBool() != finestEngine)
            settings.setValue(kFinestEngineKey, finestEngine);
        if (!settings.contains(kKeepVoiceKey) || settings.value(kKeepVoiceKey).toBool() != keepVoice)
            settings.setValue(kKeepVoiceKey, keepVoice);
    });
}

void recallEngineChoice()
{
    AppState& s = appState;
    const QSettings settings = programSettings();
    s.finestEngine = settings.value(kFinestEngineKey, false).toBool();
    s.keepVoice = settings.value(kKeepVoiceKey, false).toBool();
}

int32_t centsToA440(float songTuningCents)
{
    return std::clamp(int32_t(-std::lround(songTuningCents)), -kMostCents, kMostCents);
}

// --- The stepped edit box --------------------------------------------------------

SteppedEdit::SteppedEdit(QWidget* parent, Qt::Orientation arrows)
    : QWidget(parent), edit_(new QLineEdit(parent)), up_(new QToolButton(parent)), down_(new QToolButton(parent))
{
    up_->setArrowType(arrows == Qt::Vertical ? Qt::UpArrow : Qt::RightArrow);
    down_->setArrowType(arrows == Qt::Vertical ? Qt::DownArrow : Qt::LeftArrow);
    up_->setAutoRepeat(true);
    down_->setAutoRepeat(true);
    up_->setFocusPolicy(Qt::NoFocus);
    down_->setFocusPolicy(Qt::NoFocus);
    connect(up_, &QToolButton::clicked, this, [this] { stepBy(1); });
    connect(down_, &QToolButton::clicked, this, [this] { stepBy(-1); });
    edit_->installEventFilter(this);
    hide();  // only the edit and its arrows show
}

void SteppedEdit::setRange(int32_t lowest, int32_t highest)
{
    lowest_ = lowest;
    highest_ = highest;
}

bool SteppedEdit::holdsValueInRange() const
{
    // Whatever was typed stays as typed (a box that dropped keys would turn
    // "15" into "1" unseen); OK says what is wrong with it.
    bool whole = false;
    const int value = edit_->text().trimmed().toInt(&whole);
    return whole && value >= lowest_ && value <= highest_;
}

void SteppedEdit::stepBy(int32_t delta)
{
    int32_t value = dialogInteger(edit_->text().toStdString());
    value = std::clamp(value + delta, lowest_, highest_);
    edit_->setText(QString::number(value));
}

void SteppedEdit::placeArrows(const QRect& rect)
{
    if (up_->arrowType() == Qt::UpArrow) {
        const int half = rect.height() / 2;
        up_->setGeometry(rect.x(), rect.y(), rect.width(), half);
        down_->setGeometry(rect.x(), rect.y() + half, rect.width(), rect.height() - half);
    } else {
        const int half = rect.width() / 2;
        down_->setGeometry(rect.x(), rect.y(), half, rect.height());
        up_->setGeometry(rect.x() + half, rect.y(), rect.width() - half, rect.height());
    }
}

bool SteppedEdit::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == edit_ && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Up || key == Qt::Key_Down) {
            stepBy(key == Qt::Key_Up ? 1 : -1);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// --- The dialog -------------------------------------------------------------------

PitchTempoDialog::PitchTempoDialog(QWidget* owner) : QDialog(owner, Qt::Dialog | Qt::FramelessWindowHint)
{
    AppState& s = appState;
    setFont(QFont("Arial Narrow", 8));
    applyDialogColours(*this);

    // Laid out from the font the dialog really gets (Arial Narrow, or what
    // the system puts in its place), so that every text fits and keeps a
    // margin whatever the font's width.
    const QFontMetrics metrics(font());
    const int line = metrics.height();
    const int margin = 8;                               // dialog edge to the groups
    const int inset = 8;                                // a group's frame to what it holds
    const int editWidth = metrics.horizontalAdvance("-000") + 12;
    const int rowHeight = line + 8;
    const int rowStep = rowHeight + 4;
    const int arrowWidth = 14;
    const int titleHeight = line + 2;                   // a group's title above what it holds
    const int editLeft = margin + inset;
    const int labelLeft = editLeft + editWidth + arrowWidth + 6;
    const int indicator = 24;                           // a radio button's or check box's mark and gap

    const int groupWidth = std::max({labelLeft + metrics.horizontalAdvance("Semitones") + 4 + inset - margin,
                                     metrics.horizontalAdvance("Transposed") + 24,
                                     inset + metrics.horizontalAdvance(kTuneText) + 16 + inset,
                                     inset + indicator + metrics.horizontalAdvance(kFinestEngineText) + inset,
                                     inset + indicator + metrics.horizontalAdvance(kKeepVoiceText) + inset});

    // A group of `rows` rows from `top`; returns the top of its first row.
    auto group = [&](const char* title, int top, int rows) {
        auto* box = new QGroupBox(title, this);
        box->setGeometry(margin, top, groupWidth, titleHeight + rows * rowStep + inset - 4);
        return top + titleHeight;
    };
    auto label = [&](const char* text, int top) {
        auto* shown = new QLabel(text, this);
        shown->setGeometry(labelLeft, top, metrics.horizontalAdvance(text) + 4, rowHeight);
        shown->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    };

    // An edit box with up and down arrows and its label, in a row at `top`.
    auto steppedRow = [&](const char* name, const char* text, int top) {
        auto* stepped = new SteppedEdit(this, Qt::Vertical);
        stepped->edit()->setObjectName(name);
        stepped->edit()->setGeometry(editLeft, top, editWidth, rowHeight);
        stepped->placeArrows(QRect(editLeft + editWidth, top, arrowWidth, rowHeight));
        label(text, top);
        return stepped;
    };

    // The transposition: semitones, cents, and the way to A = 440 Hz.
    int top = group("Transposed", margin, 3);
    semitones_ = steppedRow("edit1014", "Semitones", top);
    top += rowStep;
    cents_ = steppedRow("editCents", "Cents", top);
    top += rowStep;
    tune_ = new QPushButton(kTuneText, this);
    tune_->setGeometry(editLeft, top, groupWidth - 2 * inset, rowHeight);
    tune_->setEnabled(s.songTuningKnown);
    connect(tune_, &QPushButton::clicked, this,
            [this] { cents_->edit()->setText(QString::number(centsToA440(appState.songTuningCents))); });
    top += rowStep + inset;

    // The tempo.
    top = group("Tempo %", top, 1);
    tempo_ = new SteppedEdit(this, Qt::Horizontal);
    tempo_->edit()->setObjectName("edit1015");
    tempo_->edit()->setGeometry(editLeft, top, editWidth, rowHeight);
    tempo_->placeArrows(QRect(editLeft + editWidth + 4, top + 2, 2 * arrowWidth + 4, rowHeight - 4));
    top += rowStep + inset;

    // The engine.
    top = group("Engine", top, 3);
    quick_ = new QRadioButton(kQuickEngineText, this);
    finest_ = new QRadioButton(kFinestEngineText, this);
    keepVoice_ = new QCheckBox(kKeepVoiceText, this);
    for (QAbstractButton* choice : std::initializer_list<QAbstractButton*>{quick_, finest_, keepVoice_}) {
        choice->setGeometry(editLeft, top, groupWidth - 2 * inset, rowHeight);
        top += rowStep;
    }
    (s.finestEngine ? finest_ : quick_)->setChecked(true);
    keepVoice_->setChecked(s.keepVoice);
    keepVoice_->setEnabled(s.finestEngine);
    connect(finest_, &QRadioButton::toggled, keepVoice_, &QCheckBox::setEnabled);
    top += inset;

    // The loop that speeds up: a checkable group with its start, end and step.
    speedUp_ = new QGroupBox("Speed up the loop", this);
    speedUp_->setCheckable(true);
    const int speedGroupTop = top;
    const int speedTop = speedGroupTop + titleHeight;
    const int speedRow2 = speedTop + rowHeight + 4;
    const auto placeSpeedEdit = [&](SteppedEdit* stepped, const char* name, int left, int top) {
        stepped->edit()->setObjectName(name);
        stepped->edit()->setGeometry(left, top, editWidth, rowHeight);
        stepped->placeArrows(QRect(left + editWidth, top, arrowWidth, rowHeight));
        stepped->setRange(kLowestTempo, kHighestTempo);
    };
    const auto speedLabel = [&](const char* text, int left, int top) {
        auto* made = new QLabel(text, this);
        made->setGeometry(left, top, metrics.horizontalAdvance(text) + 4, rowHeight);
        made->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        return made->geometry().right() + 1;
    };
    speedStart_ = new SteppedEdit(this, Qt::Vertical);
    placeSpeedEdit(speedStart_, "speedUpStart", editLeft, speedTop);
    const int toLeft = speedLabel("% to", editLeft + editWidth + arrowWidth + 4, speedTop) + 4;
    speedEnd_ = new SteppedEdit(this, Qt::Vertical);
    placeSpeedEdit(speedEnd_, "speedUpEnd", toLeft, speedTop);
    const int firstRowRight = speedLabel("%", toLeft + editWidth + arrowWidth + 4, speedTop);
    const int stepLeft = speedLabel("+", editLeft, speedRow2) + 2;
    speedStep_ = new SteppedEdit(this, Qt::Vertical);
    placeSpeedEdit(speedStep_, "speedUpStep", stepLeft, speedRow2);
    speedStep_->setRange(kSmallestPassStep, kLargestPassStep);
    const int secondRowRight = speedLabel("% a pass", stepLeft + editWidth + arrowWidth + 4, speedRow2);
    const int speedWidth = std::max({groupWidth, firstRowRight + inset - margin, secondRowRight + inset - margin,
                                     metrics.horizontalAdvance("Speed up the loop") + 40});
    const int speedHeight = speedRow2 + rowHeight + inset - speedGroupTop;
    speedUp_->setGeometry(margin, speedGroupTop, speedWidth, speedHeight);
    speedUp_->lower();  // under its edits, which it does not own
    speedUp_->setChecked(s.loopSpeedUp);
    speedStart_->edit()->setText(QString::number(s.loopSpeedUpStart));
    speedEnd_->edit()->setText(QString::number(s.loopSpeedUpEnd));
    speedStep_->edit()->setText(QString::number(s.loopSpeedUpStep));
    // Tab goes from the semitones to the tempo, the two values a singer sets
    // most, as it always has; the fine tuning and the rest follow.
    setTabOrder(semitones_->edit(), tempo_->edit());
    setTabOrder(tempo_->edit(), cents_->edit());
    setTabOrder(cents_->edit(), tune_);

    auto* ok = new QPushButton("ok", this);
    auto* cancel = new QPushButton("cancel", this);
    const int buttonWidth = std::max(metrics.horizontalAdvance("cancel") + 16, 40);
    const int buttonTop = speedGroupTop + speedHeight + 8;
    const int right = margin + speedWidth;
    cancel->setGeometry(right - buttonWidth, buttonTop, buttonWidth, rowHeight);
    ok->setGeometry(right - 2 * buttonWidth - 4, buttonTop, buttonWidth, rowHeight);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &PitchTempoDialog::okPressed);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    setFixedSize(right + margin, buttonTop + rowHeight + margin);

    if (owner)
        move(owner->geometry().topLeft() + kDialogOffset);
    semitones_->setRange(-kMaxSemitones, kMaxSemitones);
    cents_->setRange(-kMostCents, kMostCents);
    // A song without a measured tempo is re-timed by percent all the same.
    tempo_->setRange(kLowestTempo, kHighestTempo);
    semitones_->edit()->setText(QString::number(s.pitchSemitones));
    cents_->edit()->setText(QString::number(s.pitchCents));
    tempo_->edit()->setText(QString::number(s.tempoPercent > 0 ? s.tempoPercent : 100));
    semitones_->edit()->setFocus();
    semitones_->edit()->selectAll();
}

void PitchTempoDialog::okPressed()
{
    AppState& s = appState;
    if (!s.songLoaded) {
        reject();
        return;
    }
    // A value the job cannot use is said so, and the dialog stays for the
    // user to mend it.
    SteppedEdit* wrong = nullptr;
    if (!semitones_->holdsValueInRange()) {
        showMessage(kMsgSemitonesRange, kPitchTempoCaption);
        wrong = semitones_;
    } else if (!cents_->holdsValueInRange()) {
        showMessage(kMsgCentsRange, kPitchTempoCaption);
        wrong = cents_;
    } else if (!tempo_->holdsValueInRange()) {
        showMessage(kMsgTempoRange, kPitchTempoCaption);
        wrong = tempo_;
    }
    const auto number = [](SteppedEdit* stepped) { return dialogInteger(stepped->edit()->text().toStdString()); };
    const bool speedUp = speedUp_->isChecked();
    if (!wrong && speedUp &&
        !speedUpValuesValid(number(speedStart_), number(speedStep_), number(speedEnd_))) {
        showMessage(kMsgSpeedUpRange, kPitchTempoCaption);
        wrong = speedStart_;
    }
    if (wrong) {
        wrong->edit()->setFocus();
        wrong->edit()->selectAll();
        return;
    }
    if (speedUp) {
        s.loopSpeedUpStart = number(speedStart_);
        s.loopSpeedUpStep = number(speedStep_);
        s.loopSpeedUpEnd = number(speedEnd_);
    }
    s.loopSpeedUp = speedUp;
    heardBefore_ = heardPlace();  // under the values before the change
    rememberPlayingTrackValues();
    storePitchTempoInput(semitones_->edit()->text().toStdString(), tempo_->edit()->text().toStdString());
    storeFineInput(cents_->edit()->text().toStdString(), finest_->isChecked(), keepVoice_->isChecked());
    jobRequested_ = true;
    accept();
}

void PitchTempoDialog::paintEvent(QPaintEvent* event)
{
    QDialog::paintEvent(event);
    drawDialogFrame(*this);
}

void showPitchTempoDialog()
{
    PitchTempoDialog dialog(appState.mainWindow);
    dialog.exec();
    if (!dialog.jobRequested())
        return;
    // With the speed-up on and a loop set, the loop starts over at the start
    // tempo; off, the values typed play as after any change (the tempo a
    // speed-up reached, unless another was typed).
    if (appState.loopSpeedUp && startLoopSpeedUp())
        return;
    endLoopSpeedUp(false);
    applyPitchTempoChange(dialog.heardBefore());
}

void applyPitchTempoChange(const HeardPlace& before)
{
    if (trackStillDecoding()) {
        // Heard at once from what is decoded; rendered once the whole song is.
        hearChangeAtOnce(before);
        noteUnsavedChange();
        drawSongState();
        renderOnceDecoded();
        return;
    }
    // Heard at once, from the same place; the exact track renders meanwhile
    // and takes over when it is ready.
    JobOrder render = requestPitchTempoRender();
    hearChangeAtOnce(before);
    // Unsaved from now: closing the window meanwhile waits for the render
    // and asks whether to save it.
    noteUnsavedChange();
    drawSongState();
    startPitchTempoRender(std::move(render));
}

void tuneToA440()
{
    AppState& s = appState;
    if (!s.songLoaded || !s.songTuningKnown)
        return;
    const int32_t wanted = centsToA440(s.songTuningCents);
    if (wanted == s.pitchCents)
        return;
    const HeardPlace before = heardPlace();
    rememberPlayingTrackValues();
    s.pitchCents = wanted;
    applyPitchTempoChange(before);
}

void transposeBy(int32_t semitones)
{
    AppState& s = appState;
    const int32_t wanted = std::clamp(s.pitchSemitones + semitones, -12, 12);
    if (!s.songLoaded || wanted == s.pitchSemitones)
        return;
    const HeardPlace before = heardPlace();
    rememberPlayingTrackValues();
    s.pitchSemitones = wanted;
    applyPitchTempoChange(before);
}
