// The conversion box with a stand-in analyser that takes its time over every
// line: the window keeps answering, shows how far the conversion has come,
// and stops when asked.

#include "dialogs/text_conversion_box.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QElapsedTimer>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <filesystem>

#include "tests/support/temp_folder.h"

namespace mirupon::dialogs {
namespace {

// An open_jtalk that needs 0.3 s a line, writes a recorded trace, and leaves
// one file per line it analysed.
speech::TextAnalyser slow_analyser(const testing::TempFolder& folder) {
  // The script drops its arguments up to -ot, so $2 is the output path after it. It sleeps 0.3 s,
  // copies the recorded trace there, and uses mktemp to leave a new ran.XXXXXX file on each run,
  // which lines_analysed counts.
  const std::string program = folder / "open_jtalk";
  testing::write_bytes(program,
                       "#!/bin/sh\n"
                       "while [ \"$1\" != -ot ]; do shift; done\n"
                       "sleep 0.3\n"
                       "cp '" SPEECH_FIXTURES
                       "/trace_question.txt' \"$2\"\n"
                       "mktemp '" +
                           (folder / "ran.XXXXXX") + "' >/dev/null\n");
  // The script runs through its shebang, so it needs the execute bit.
  chmod(program.c_str(), 0755);
  std::filesystem::create_directories(folder / "dic");
  // An empty sys.dic is enough here, since the script never reads the dictionary.
  testing::write_bytes(folder / "dic/sys.dic", "");
  speech::TextAnalyser analyser;
  analyser.program = program;
  analyser.dictionary = folder / "dic";
  analyser.voice = "/dev/null";
  return analyser;
}

// Counts the ran.* files, one per script run; open_jtalk and dic never match the prefix. Three
// runs give 3.
std::size_t lines_analysed(const testing::TempFolder& folder) {
  std::size_t count = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
    count += entry.path().filename().string().starts_with("ran.") ? 1 : 0;
  }
  return count;
}

TEST(TextConversionBox, ALongConversionLeavesTheWindowAnsweringAndCanBeStopped) {
  testing::TempFolder folder;
  QString text;
  // Forty lines at 0.3 s each take at least 12 s, which leaves plenty of time to stop mid-run.
  for (int i = 0; i < 40; ++i) text += QStringLiteral("え、学校で勉強しますか？\n");
  TextConversionBox box(text, slow_analyser(folder));
  box.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));

  QTest::mouseClick(box.BtnHenkan, Qt::LeftButton);
  ASSERT_TRUE(box.converting());
  EXPECT_EQ(box.BtnHenkan->text(), QStringLiteral("止める"));
  EXPECT_TRUE(box.MemoBunsho->isReadOnly());
  // Events are handled on time while the lines are analysed.
  int late_ms = 0;
  for (int i = 0; i < 10; ++i) {
    QElapsedTimer clock;
    clock.start();
    bool fired = false;
    QTimer::singleShot(20, [&] { fired = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return fired; }, 2000));
    late_ms = std::max(late_ms, static_cast<int>(clock.elapsed()) - 20);
  }
  EXPECT_LT(late_ms, 150);
  // At least two lines finished, about 0.6 s in.
  EXPECT_TRUE(QTest::qWaitFor([&] { return box.ProgressHenkan->value() >= 2; }, 5000));
  EXPECT_EQ(box.ProgressHenkan->maximum(), 40);
  EXPECT_TRUE(box.LabelJokyo->text().endsWith(QStringLiteral(" / 40 行"))) << box.LabelJokyo->text().toStdString();

  QElapsedTimer stopping;
  stopping.start();
  // The same button, now showing 止める, stops the run.
  QTest::mouseClick(box.BtnHenkan, Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !box.converting(); }, 3000));
  // After the stop there are under 1.5 s and fewer than 30 of the 40 runs, so the remaining lines
  // are never analysed.
  EXPECT_LT(stopping.elapsed(), 1500);  // the line under analysis, no more
  EXPECT_LT(lines_analysed(folder), 30u);
  EXPECT_TRUE(box.notation().isEmpty());
  EXPECT_TRUE(box.isVisible());
  EXPECT_EQ(box.MemoBunsho->toPlainText(), text);
  EXPECT_FALSE(box.MemoBunsho->isReadOnly());
  EXPECT_EQ(box.BtnHenkan->text(), QStringLiteral("変換"));
  EXPECT_EQ(box.LabelJokyo->text(), QStringLiteral("変換を止めました"));

  // Run again to the end: the notation is there and the box accepts.
  box.MemoBunsho->setPlainText(QStringLiteral("え、学校で勉強しますか？\nはい"));
  QTest::mouseClick(box.BtnHenkan, Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !box.converting(); }, 5000));
  // Finishing the whole text accepts the box without a further click.
  EXPECT_EQ(box.result(), QDialog::Accepted);
  EXPECT_EQ(box.notation(),
            QStringLiteral("え'、がっこーで/べんきょー/しま'_すか？\nえ'、がっこーで/べんきょー/しま'_すか？"));
}

TEST(TextConversionBox, CancelDuringAConversionClosesOnceTheLineEnds) {
  testing::TempFolder folder;
  // Twenty lines of twenty あ. Cancel comes 100 ms in, while the first 0.3 s line is still running,
  // and the box may stay up until that line ends.
  TextConversionBox box(QString(20, QChar(u'あ')).append('\n').repeated(20), slow_analyser(folder));
  box.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
  QTest::mouseClick(box.BtnHenkan, Qt::LeftButton);
  QTest::qWait(100);
  QTest::mouseClick(box.BtnCancel, Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !box.isVisible(); }, 3000));
  EXPECT_EQ(box.result(), QDialog::Rejected);
  EXPECT_FALSE(box.converting());
}

TEST(TextConversionBox, TheControlsFollowTheWindowsSize) {
  // No conversion runs here, so an empty analyser is enough.
  TextConversionBox box(QStringLiteral("こんにちは"), speech::TextAnalyser{});
  box.resize(480, 240);
  box.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
  // From 480x240 to 900x600 the window gains 420 by 360. The editor must take more than 300 by 250
  // of that.
  const QRect small_editor = box.MemoBunsho->geometry();
  box.resize(900, 600);
  QTest::qWait(50);
  EXPECT_GT(box.MemoBunsho->width(), small_editor.width() + 300);
  EXPECT_GT(box.MemoBunsho->height(), small_editor.height() + 250);
  // The buttons stay in the bottom right corner.
  EXPECT_GT(box.BtnCancel->geometry().right(), 900 - 30);
  EXPECT_GT(box.BtnCancel->geometry().bottom(), 600 - 50);
  EXPECT_LT(box.BtnHenkan->geometry().right(), box.BtnCancel->geometry().left());
}

}  // namespace
}  // namespace mirupon::dialogs
