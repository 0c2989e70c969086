// The main window's commands before and after a song, the help window, and
// the open-file dialog's filters.
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QScrollBar>
#include <QTest>
#include <QTextBrowser>
#include <QWidget>

#include <filesystem>
#include <fstream>

#include "app/Commands.h"
#include "app/Help.h"
#include "cli/CommandLine.h"
#include "core/AppState.h"
#include "tests/jobs/ProgramTestSupport.h"

namespace {

using Commands = ProgramTest;

// Before the first song, Play does nothing, and Save and Pitch/Tempo say why
// they cannot work (no dialog opens).
TEST_F(Commands, BeforeTheFirstSongPlayDoesNothingAndSaveAndPitchTempoSayWhy)
{
    handleCommand(CMD_PLAY);
    EXPECT_FALSE(appState.playing);
    handleCommand(CMD_SAVE);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    handleCommand(CMD_PITCH_TEMPO);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_EQ(recorder->texts(), (std::vector<std::string>{kMsgSaveWithoutSong, kMsgPitchTempoWithoutSong}));
    handleCommand(5);  // names no command
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_EQ(recorder->texts().size(), 2u);
}

TEST_F(Commands, HelpOpensTheHelpFileBesideTheProgram)
{
    handleCommand(CMD_HELP);
    auto* help = qobject_cast<QTextBrowser*>(helpWindow());
    ASSERT_NE(help, nullptr);
    EXPECT_TRUE(help->isVisible());
    const QString text = help->toPlainText();
    for (const char* topic : {"Loading a song", "Changing pitch and tempo", "Saving", "lyric"})
        EXPECT_TRUE(text.contains(topic)) << topic;
    // Every tool the command line offers ("cantorelle --help" lists them).
    const QString usage = QString::fromUtf8(commandLineUsage());
    QStringList tools;
    for (const QString& line : usage.split('\n')) {
        const QStringList words = line.simplified().split(' ');
        if (words.size() >= 2 && words[0] == "cantorelle" && !tools.contains(words[1]))
            tools << words[1];
    }
    EXPECT_GE(tools.size(), 5) << usage.toStdString();
    for (const QString& tool : tools)
        EXPECT_TRUE(text.contains("cantorelle " + tool)) << "the help does not show cantorelle " << tool.toStdString();
    // Every line wraps to the window: nothing to scroll sideways, once the
    // window has laid its text out.
    (void)QTest::qWaitFor([&] { return help->horizontalScrollBar()->maximum() == 0; }, 2000);
    EXPECT_EQ(help->horizontalScrollBar()->maximum(), 0);
    EXPECT_FALSE(help->horizontalScrollBar()->isVisible());
    help->close();
}

// The round button pauses in place (a singer keeps the place); Stop, the
// media controls' own, rewinds.
TEST_F(Commands, ThePlayCommandPausesInPlaceAndStopRewinds)
{
    load(makeSong("tone.wav", makeTone(440.0, 3.0, 44100, 2)));
    ASSERT_TRUE(appState.playing);
    (void)QTest::qWaitFor([] { return appState.positionSlider.value > 0; }, 5000);
    handleCommand(CMD_PLAY);
    EXPECT_FALSE(appState.playing);
    EXPECT_GT(appState.positionSlider.value, 0) << "the pause lost the place";
    handleCommand(CMD_STOP);
    EXPECT_FALSE(appState.playing);
    EXPECT_EQ(appState.positionSlider.value, 0);
    handleCommand(CMD_SAVE);  // the song was not changed: nothing to save, and Save says so
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_EQ(recorder->texts(), std::vector<std::string>{kMsgSaveUnchanged});
}

// The names the open-file dialog lists in the folder under each filter (it
// reads the folder in the background: callers wait for the list they want).
QStringList listedUnder(QFileDialog& dialog, const QString& filter)
{
    dialog.selectNameFilter(filter);
    auto* view = dialog.findChild<QAbstractItemView*>("listView");
    QStringList names;
    if (!view)
        return names;
    QCoreApplication::processEvents();
    const QModelIndex root = view->rootIndex();
    for (int row = 0; row < view->model()->rowCount(root); ++row)
        names << view->model()->index(row, 0, root).data().toString();
    names.sort();
    return names;
}

// The open dialog opens in the loaded song's folder, and after a song was
// chosen elsewhere, in that folder, in this run and the next.
TEST_F(Commands, TheOpenDialogOpensWhereTheLastSongWasChosen)
{
    const std::string first = makeSong("first.wav", makeTone(440.0, 1.0, 44100, 2));
    std::filesystem::create_directories(folder.file("other"));
    const std::string second = folder.file("other/second.wav");
    writeWav16(second, makeTone(330.0, 1.0, 44100, 2));
    load(first);
    ASSERT_TRUE(appState.songLoaded);

    auto chooseIn = [](std::string& shownFolder, const std::string& song) {
        whenModalShows([&shownFolder, song](QWidget* modal) {
            auto* dialog = dynamic_cast<QFileDialog*>(modal);
            ASSERT_NE(dialog, nullptr);
            shownFolder = dialog->directory().absolutePath().toStdString();
            // As a person would: the song's whole path typed into the name
            // field, then Return.
            auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
            ASSERT_NE(name, nullptr);
            name->setText(QString::fromStdString(song));
            QTest::keyClick(name, Qt::Key_Return);
        });
    };
    std::string shown;
    chooseIn(shown, second);
    handleCommand(CMD_LOAD);
    EXPECT_EQ(shown + "/", folder.path()) << "the loaded song's folder";
    EXPECT_EQ(appState.songPath, second);
    chooseIn(shown, first);
    handleCommand(CMD_LOAD);
    EXPECT_EQ(shown, folder.file("other"));
    EXPECT_EQ(openDialogFolder().toStdString(), folder.path()) << "the folder last chosen from";
}

TEST(OpenFileDialog, OffersAllSongsFirstThenEachKind)
{
    TempFolder folder;
    for (const char* name : {"a.mp3", "B.WMA", "c.Wav", "d.wav", "e.txt", "f.MP3"})
        std::ofstream(folder.file(name)) << "x";
    QFileDialog dialog(nullptr, QString(), QString::fromStdString(folder.path()), openFileFilters());
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.show();
    const QStringList filters = dialog.nameFilters();
    ASSERT_EQ(filters.size(), 3);
    EXPECT_EQ(filters[0], "All songs (*.mp3 *.wma *.wav)");
    EXPECT_EQ(dialog.selectedNameFilter(), filters[0]) << "all songs preselected";
    const struct {
        int filter;
        QStringList listed;
    } cases[] = {{0, {"B.WMA", "a.mp3", "c.Wav", "d.wav", "f.MP3"}}, {1, {"B.WMA", "a.mp3", "f.MP3"}},
                 {2, {"c.Wav", "d.wav"}}};
    for (const auto& c : cases) {
        const QString& filter = filters[c.filter];
        (void)QTest::qWaitFor([&] { return listedUnder(dialog, filter) == c.listed; }, 5000);
        EXPECT_EQ(listedUnder(dialog, filter), c.listed) << filter.toStdString();
    }
}

}  // namespace
