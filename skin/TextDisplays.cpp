// The clock and the text line.
#include "skin/TextDisplays.h"

#include <QCoreApplication>
#include <QFontMetrics>
#include <QPainter>
#include <QString>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <vector>

#include "core/AppState.h"
#include "skin/SkinInternal.h"

namespace {

const QColor kClockBackground(99, 99, 99);
// Light digits on the window's grey: a contrast of 5.3 to 1, above the 4.5
// that text needs to be read easily (dark digits could reach 3.5 at most).
const QColor kClockText(240, 240, 240);
const QColor kPanelWithoutLyrics(148, 166, 148);
const QColor kArrowOutline(39, 39, 39);
const QColor kLineText(32, 32, 32);

const QRect kTextLinePanel(41, 23, 249, 11);
const QRect kLyricArrow(295, 24, 22, 9);
constexpr int kTextLineCentreX = 165;
constexpr int kTextLineTop = 22;
constexpr int kTextLineMargin = 4;  // pixels kept clear inside the panel on each side
constexpr auto kPageTime = std::chrono::milliseconds(2500);
constexpr auto kShortestPageTime = std::chrono::milliseconds(1000);

QFont textLineFont()
{
    return skinFont("Verdana", 12, 400);
}

// The text on the line now, cut into the pages that show in turn.
struct TextLinePages {
    std::string text;
    std::vector<QString> pages;
    size_t shown = 0;
    QTimer* turner = nullptr;  // turns the pages while there are several
};
TextLinePages linePages;

// Takes `text` as the line's text: new pages from the first, turned by the
// timer when there are several, at the pace that `lasts` asks for. The same
// text keeps its page (and its pace, when `lasts` is 0: a repaint of the face).
void setTextLineText(const std::string& text, std::chrono::milliseconds lasts)
{
    const bool sameText = text == linePages.text && !linePages.pages.empty();
    if (sameText && lasts.count() <= 0)
        return;
    linePages.text = text;
    if (!sameText) {
        linePages.pages = textLinePages(QString::fromStdString(text), QFontMetrics(textLineFont()),
                                        kTextLinePanel.width() - 2 * kTextLineMargin);
    }
    linePages.shown = 0;  // a line that shows anew (a chorus sung again) starts at its first page
    if (!linePages.turner && linePages.pages.size() > 1 && QCoreApplication::instance()) {
        linePages.turner = new QTimer(QCoreApplication::instance());
        QObject::connect(linePages.turner, &QTimer::timeout, turnTextLinePage);
    }
    if (linePages.turner) {
        linePages.turner->setInterval(textLinePageTime(linePages.pages.size(), lasts));
        if (linePages.pages.size() > 1)
            linePages.turner->start();
        else
            linePages.turner->stop();
    }
}

// Draws `text` with its top centre at (centreX, top); returns its rectangle.
QRect drawCentred(QPainter& painter, const QString& text, int centreX, int top, const QColor* background)
{
    const QFontMetrics metrics = painter.fontMetrics();
    const int width = metrics.horizontalAdvance(text);
    const QRect box(centreX - width / 2, top, width, metrics.height());
    if (background)
        painter.fillRect(box, *background);
    painter.drawText(QRect(centreX - 2000, top, 4000, metrics.height()), Qt::AlignHCenter | Qt::AlignTop, text);
    return box;
}

// The song's state in the title band: right-aligned, ending short of the
// minimise button, in the title's colours.
const QRect kSongStateBox(110, 0, 162, 16);

QRect clockRect;  // where the clock was drawn last (for the report)
std::function<void()> textLineWatcher;

// The progress line: the bottom two rows of the song's state box, under the
// text; -1 while nothing works beside the window.
double changeProgress = -1;
QRect textRect;   // where the text line's text was drawn last

}  // namespace

std::string clockText(int32_t seconds)
{
    char text[32];
    std::snprintf(text, sizeof text, " %d:%02d  ", seconds / 60, seconds % 60);
    return text;
}

std::string transpositionText(int32_t semitones, int32_t cents)
{
    // "+0 st" reads oddly: the song's own key has no sign.
    const std::string st = semitones == 0 ? "0 st" : (semitones > 0 ? "+" : "") + std::to_string(semitones) + " st";
    if (cents == 0)
        return st;
    const std::string ct = (cents > 0 ? "+" : "") + std::to_string(cents) + " ct";
    return semitones == 0 ? ct : st + " " + ct;
}

std::string tuningText(bool known, float cents)
{
    const long whole = std::lround(cents);
    if (!known || std::abs(cents) < kShownTuningCents)
        return {};
    return "tuned " + std::string(whole > 0 ? "+" : "") + std::to_string(whole) + " ct";
}

std::string songStateText()
{
    const AppState& s = appState;
    if (!s.songLoaded)
        return {};
    const std::string dot = " \u00B7 ";
    std::string text = transpositionText(s.pitchSemitones, s.pitchCents);
    if (s.loadingSong)
        return text + dot + kTextMeasuringTempo;
    char tempo[64];
    if (s.songBpm > 0.0f && s.tempoPercent > 0)
        std::snprintf(tempo, sizeof tempo, "%d %% \u00B7 %.0f BPM", int(s.tempoPercent), double(s.targetBpm));
    else if (s.tempoPercent > 0 && s.tempoPercent != 100)
        std::snprintf(tempo, sizeof tempo, "%d %% \u00B7 no beat", int(s.tempoPercent));
    else
        std::snprintf(tempo, sizeof tempo, "no steady beat");
    text += dot + tempo;
    if (s.finestEngine)
        text += dot + (s.keepVoice ? "fine \u00B7 voice" : "fine");
    if (const std::string tuning = tuningText(s.songTuningKnown, s.songTuningCents); !tuning.empty())
        text += dot + tuning;
    return text;
}

void drawSongStateOn(QPainter& painter)
{
    painter.save();
    painter.fillRect(kSongStateBox, kTitleBand);
    // A long state (cents, the engine, the song's tuning) takes a smaller
    // font rather than run over the title.
    const QString state = QString::fromStdString(songStateText());
    QFont font = skinFont("Verdana", 13, 400);
    for (int pixels = 12; pixels >= 9 && QFontMetrics(font).horizontalAdvance(state) > kSongStateBox.width(); --pixels)
        font = skinFont("Verdana", pixels, 400);
    painter.setFont(font);
    painter.setPen(kTitleText);
    painter.drawText(kSongStateBox, Qt::AlignRight | Qt::AlignVCenter, state);
    if (changeProgress >= 0) {
        const QRect line(kSongStateBox.left(), kSongStateBox.bottom() - 1, kSongStateBox.width(), 2);
        painter.fillRect(line, kTitleText.darker(250));
        const int filled = int(std::clamp(changeProgress, 0.0, 1.0) * line.width());
        painter.fillRect(line.left(), line.top(), filled, line.height(), kTitleText);
    }
    painter.restore();
}

void drawSongState()
{
    // Before the window's surface exists there is nothing to draw on (and no
    // skin to make for it).
    if (!appState.skin || appState.skin->surface.isNull())
        return;
    Skin& s = skin();
    {
        QPainter painter(&s.surface);
        drawSongStateOn(painter);
    }
    reportChanged(kSongStateBox);
}

void drawChangeProgress(double fraction)
{
    // Redrawn only when the line moves by a pixel or comes or goes.
    const auto pixels = [](double f) { return f < 0 ? -1 : int(std::clamp(f, 0.0, 1.0) * kSongStateBox.width()); };
    if (pixels(fraction) == pixels(changeProgress))
        return;
    changeProgress = fraction;
    drawSongState();
}

double changeProgressShown()
{
    return changeProgress;
}

void drawClockOn(QPainter& painter, int32_t seconds)
{
    const Slider& slider = appState.positionSlider;
    painter.save();
    painter.setFont(skinFont("Verdana", 13, 400));  // strokes whole pixels wide, for the contrast
    painter.setPen(kClockText);
    clockRect = drawCentred(painter, QString::fromStdString(clockText(seconds)), slider.trackX + slider.trackW + 20,
                            slider.trackY - 2, &kClockBackground);
    painter.restore();
}

int32_t clockSecondsAtThumb()
{
    const Slider& slider = appState.positionSlider;
    const int32_t length = appState.songSeconds;
    if (slider.range <= 0)
        return length;
    const int32_t value = std::clamp(slider.value, 0, slider.range);
    return length - int32_t(int64_t(length) * value / slider.range);
}

void drawClock(int32_t seconds)
{
    Skin& s = skin();
    if (s.surface.isNull())
        return;
    {
        QPainter painter(&s.surface);
        drawClockOn(painter, seconds);
    }
    reportChanged(clockRect);
}

void drawTextLineOn(QPainter& painter, const std::string& text, std::chrono::milliseconds lasts)
{
    const QColor& panel = appState.lyricsAvailable ? kLyricPanel : kPanelWithoutLyrics;
    painter.save();
    painter.fillRect(kTextLinePanel, panel);
    if (appState.lyricsAvailable) {
        const QRect& r = kLyricArrow;
        const QPoint arrow[3] = {{r.x() + r.width() / 2 - 2, r.y() + 1},
                                 {r.x(), r.y() + r.height() / 2},
                                 {r.x() + r.width() / 2 - 2, r.y() + r.height() - 1}};
        painter.setPen(kArrowOutline);
        painter.setBrush(panel);
        painter.drawPolygon(arrow, 3);
    }
    painter.setFont(textLineFont());
    painter.setPen(kLineText);
    setTextLineText(text, lasts);
    const QString shown = linePages.pages.empty() ? QString() : linePages.pages[linePages.shown];
    textRect = drawCentred(painter, shown, kTextLineCentreX, kTextLineTop, nullptr);
    painter.restore();
    if (textLineWatcher)
        textLineWatcher();
}

void watchTextLine(std::function<void()> watcher)
{
    textLineWatcher = std::move(watcher);
}

std::chrono::milliseconds textLinePageTime(size_t pages, std::chrono::milliseconds lasts)
{
    if (pages == 0 || lasts.count() <= 0)
        return kPageTime;
    return std::clamp(lasts / int64_t(pages), kShortestPageTime, kPageTime);
}

std::vector<QString> textLinePages(const QString& text, const QFontMetrics& metrics, int width)
{
    if (metrics.horizontalAdvance(text) <= width)
        return {text};
    const QString ellipsis(QChar(0x2026));
    std::vector<QString> pages;
    qsizetype start = 0;
    const qsizetype length = text.size();
    while (start < length) {
        const QString before = start > 0 ? ellipsis : QString();
        auto fits = [&](qsizetype end) {
            return metrics.horizontalAdvance(before + text.mid(start, end - start) + (end < length ? ellipsis : "")) <=
                   width;
        };
        qsizetype end = start + 1;
        while (end < length && fits(end + 1))
            ++end;
        // Never split a character of two UTF-16 units.
        if (end < length && text[end].isLowSurrogate() && end - start > 1)
            --end;
        // Break between words where the page has one.
        if (end < length && !text[end].isSpace()) {
            const qsizetype space = text.lastIndexOf(QChar(' '), end - 1);
            if (space > start)
                end = space;
        }
        pages.push_back(before + text.mid(start, end - start).trimmed() + (end < length ? ellipsis : ""));
        start = end;
        while (start < length && text[start].isSpace())
            ++start;
    }
    return pages;
}

void turnTextLinePage()
{
    if (linePages.pages.size() < 2)
        return;
    linePages.shown = (linePages.shown + 1) % linePages.pages.size();
    if (!appState.skin || appState.skin->surface.isNull())
        return;
    Skin& s = skin();
    {
        QPainter painter(&s.surface);
        drawTextLineOn(painter, linePages.text);
    }
    reportChanged(kTextLinePanel.united(kLyricArrow).united(textRect));
}

size_t textLinePageCount()
{
    return linePages.pages.size();
}

std::chrono::milliseconds textLinePageTimeNow()
{
    return linePages.turner ? std::chrono::milliseconds(linePages.turner->interval()) : kPageTime;
}

const std::string& textLineShown()
{
    return linePages.text;
}

void showTextLine(const std::string& text, std::chrono::milliseconds lasts)
{
    Skin& s = skin();
    if (s.surface.isNull())
        return;
    {
        QPainter painter(&s.surface);
        drawTextLineOn(painter, text, lasts);
    }
    reportChanged(kTextLinePanel.united(kLyricArrow).united(textRect));
}
