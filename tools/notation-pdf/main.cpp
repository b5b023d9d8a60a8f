// Sets the notation document (Markdown) as an A4 reference page in PDF:
// Mincho body text, Gothic headings and tables, ruled tables, a running head
// and page numbers. The fonts are embedded, so the PDF reads the same on a
// machine without them.
#include <QAbstractTextDocumentLayout>
#include <QDateTime>
#include <QFile>
#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHashFunctions>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTextFrame>
#include <QTextTable>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <limits>
#include <optional>
#include <utility>

namespace {

const QString kBodyFamily = QStringLiteral("IPAMincho");
const QString kHeadFamily = QStringLiteral("IPAGothic");
constexpr int kResolution = 300;  // device pixels per inch

// Points to device pixels, for what the painter draws itself.
qreal pt(qreal points) { return points * kResolution / 72.0; }

// Points to the document's own units (pixels at 96 dpi), which the layout
// scales to the device for margins, borders and padding.
qreal px(qreal points) { return points * 96.0 / 72.0; }

bool is_wide(QChar c) { return c.unicode() >= 0x2E80; }

bool starts_markdown_block(const QString& trimmed) {
  static const QRegularExpression block(QStringLiteral(R"(^([-*+>|#]|```|\d+[.)]\s))"));
  return trimmed.isEmpty() || block.match(trimmed).hasMatch();
}

// Markdown turns a line break inside a paragraph into a space, which
// Japanese text does not have: lines that continue a paragraph are joined
// without one where either side of the break is a wide character.
QString join_japanese_lines(const QString& markdown) {
  const QStringList lines = markdown.split(QLatin1Char('\n'));
  QStringList out;
  bool fenced = false;
  for (const QString& line : lines) {
    const QString trimmed = line.trimmed();
    const bool fence = trimmed.startsWith(QLatin1String("```"));
    if (!fenced && !fence && !out.isEmpty() && !starts_markdown_block(trimmed)) {
      QString& previous = out.last();
      const QString previous_trimmed = previous.trimmed();
      if (!previous_trimmed.isEmpty() && !previous_trimmed.startsWith(QLatin1Char('|')) &&
          !previous_trimmed.startsWith(QLatin1Char('#')) && !previous_trimmed.startsWith(QLatin1String("```"))) {
        const bool wide = is_wide(previous_trimmed.back()) || is_wide(trimmed.front());
        while (previous.back().isSpace()) previous.chop(1);
        previous += (wide ? QString() : QStringLiteral(" ")) + trimmed;
        continue;
      }
    }
    if (fence) fenced = !fenced;
    out.append(line);
  }
  return out.join(QLatin1Char('\n'));
}

bool is_code(const QTextCharFormat& format, const QString& fixed_family) {
  if (format.fontFixedPitch()) return true;
  const QStringList families = format.fontFamilies().toStringList();
  return !families.isEmpty() && (families.first() == fixed_family || families.first() == QLatin1String("monospace"));
}

// Gothic face for code, headings and table headers; Mincho elsewhere.
void set_fonts(QTextDocument& doc) {
  const QString fixed_family = QFontDatabase::systemFont(QFontDatabase::FixedFont).family();
  for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
    QTextCursor cursor(block);
    QTextBlockFormat block_format = block.blockFormat();
    const int level = block_format.headingLevel();
    const bool code_block = block_format.hasProperty(QTextFormat::BlockCodeFence) || block_format.nonBreakableLines();

    block_format.setLineHeight(level > 0 ? 120 : 150, QTextBlockFormat::ProportionalHeight);
    if (level == 1) {
      block_format.setTopMargin(0);
      block_format.setBottomMargin(px(14));
    } else if (level == 2) {
      block_format.setTopMargin(px(18));
      block_format.setBottomMargin(px(6));
    } else if (level >= 3) {
      block_format.setTopMargin(px(10));
      block_format.setBottomMargin(px(4));
    } else if (code_block) {
      block_format.setBackground(QColor(0xF3, 0xF1, 0xEC));
      block_format.setLeftMargin(px(6));
      block_format.setTopMargin(px(2));
      block_format.setBottomMargin(px(2));
    } else {
      block_format.setTopMargin(px(2));
      block_format.setBottomMargin(px(5));
    }
    cursor.setBlockFormat(block_format);

    for (auto it = block.begin(); !it.atEnd(); ++it) {
      const QTextFragment fragment = it.fragment();
      QTextCharFormat format = fragment.charFormat();
      const bool code = code_block || is_code(format, fixed_family);
      const bool bold = format.fontWeight() >= QFont::DemiBold;
      QTextCharFormat changed = format;
      if (level == 1) {
        changed.setFontFamilies({kHeadFamily});
        changed.setFontPointSize(20);
        changed.setFontWeight(QFont::Bold);
      } else if (level == 2) {
        changed.setFontFamilies({kHeadFamily});
        changed.setFontPointSize(14);
        changed.setFontWeight(QFont::Bold);
        changed.setForeground(QColor(0x1F, 0x3A, 0x5F));
      } else if (level >= 3) {
        changed.setFontFamilies({kHeadFamily});
        changed.setFontPointSize(11.5);
        changed.setFontWeight(QFont::Bold);
      } else if (code) {
        changed.setFontFamilies({kHeadFamily});
        changed.setFontPointSize(9.5);
        changed.setFontFixedPitch(true);
        if (!code_block) changed.setBackground(QColor(0xEE, 0xEC, 0xE6));
        changed.setForeground(QColor(0x6A, 0x1B, 0x1B));
      } else {
        // IPAMincho has no bold face: bold text is set in Gothic instead of
        // being smeared by a synthetic bold.
        changed.setFontFamilies({bold ? kHeadFamily : kBodyFamily});
        changed.setFontPointSize(10.5);
      }
      QTextCursor span(&doc);
      span.setPosition(fragment.position());
      span.setPosition(fragment.position() + fragment.length(), QTextCursor::KeepAnchor);
      span.setCharFormat(changed);
    }
  }
}

void rule_tables(QTextDocument& doc) {
  for (QTextFrame* frame : doc.rootFrame()->childFrames()) {
    auto* table = qobject_cast<QTextTable*>(frame);
    if (!table) continue;
    QTextTableFormat format = table->format();
    format.setBorder(1);
    format.setBorderBrush(QColor(0x88, 0x88, 0x88));
    format.setBorderStyle(QTextFrameFormat::BorderStyle_Solid);
    format.setBorderCollapse(true);
    format.setCellSpacing(0);
    format.setCellPadding(px(3.5));
    format.setWidth(QTextLength(QTextLength::PercentageLength, 100));
    format.setTopMargin(px(4));
    format.setBottomMargin(px(8));
    format.setHeaderRowCount(1);
    table->setFormat(format);
    for (int column = 0; column < table->columns(); ++column) {
      QTextTableCell cell = table->cellAt(0, column);
      QTextTableCellFormat cell_format = cell.format().toTableCellFormat();
      cell_format.setBackground(QColor(0xE4, 0xE9, 0xF0));
      cell.setFormat(cell_format);
      // Header text in Gothic, whatever the Markdown made of it.
      QTextCursor first = cell.firstCursorPosition();
      first.setPosition(cell.lastCursorPosition().position(), QTextCursor::KeepAnchor);
      QTextCharFormat bold;
      bold.setFontFamilies({kHeadFamily});
      bold.setFontWeight(QFont::Bold);
      first.mergeCharFormat(bold);
    }
  }
}

// The top of a table row's first text line and the bottom of its last, over
// all of its cells, in document coordinates.
std::pair<qreal, qreal> row_extent(const QTextDocument& doc, const QTextTable& table, int row) {
  qreal top = std::numeric_limits<qreal>::max();
  qreal bottom = std::numeric_limits<qreal>::lowest();
  for (int column = 0; column < table.columns(); ++column) {
    const QTextTableCell cell = table.cellAt(row, column);
    if (cell.row() != row || cell.column() != column) continue;  // spanned from elsewhere
    for (auto it = cell.begin(); !it.atEnd(); ++it) {
      const QTextBlock block = it.currentBlock();
      const QTextLayout* layout = block.isValid() ? block.layout() : nullptr;
      if (!layout) continue;
      const QRectF box = doc.documentLayout()->blockBoundingRect(block);
      for (int i = 0; i < layout->lineCount(); ++i) {
        top = std::min(top, box.top() + layout->lineAt(i).y());
        bottom = std::max(bottom, box.top() + layout->lineAt(i).y() + layout->lineAt(i).height());
      }
    }
  }
  return {top, bottom};
}

// Moves rows `row` onwards into a table of their own that starts a new page,
// under a copy of the header rows.
void split_table(QTextDocument& doc, QTextTable* table, int row) {
  const int rows = table->rows();
  const int header = std::min(table->format().headerRowCount(), row);
  QTextTableFormat format = table->format();
  format.setPageBreakPolicy(QTextFormat::PageBreak_AlwaysBefore);
  QTextCursor after(&doc);
  after.setPosition(table->lastPosition() + 1);
  QTextTable* rest = after.insertTable(header + rows - row, table->columns(), format);
  const auto copy_row = [&](int from, int to) {
    for (int column = 0; column < table->columns(); ++column) {
      const QTextTableCell source = table->cellAt(from, column);
      QTextTableCell target = rest->cellAt(to, column);
      target.setFormat(source.format());
      QTextCursor selection = source.firstCursorPosition();
      selection.setPosition(source.lastCursorPosition().position(), QTextCursor::KeepAnchor);
      QTextCursor into = target.firstCursorPosition();
      into.setBlockFormat(source.firstCursorPosition().blockFormat());
      into.insertFragment(selection.selection());
    }
  };
  for (int r = 0; r < header; ++r) copy_row(r, r);
  for (int r = row; r < rows; ++r) copy_row(r, header + r - row);
  table->removeRows(row, rows - row);
}

// The layout may leave a line of extra-leading text straddling a page edge,
// where it would be cut in two, or split a paragraph between two pages. Such
// a paragraph starts on the next page instead, and so does a heading that
// would end a page. The layout
// also splits a table row between its text lines, leaving half a row on each
// page: the table is split before such a row, which then starts the next
// page under the repeated header (or the whole table moves, with the headings
// that lead to it, when that row is its first).
void keep_lines_on_pages(QTextDocument& doc, qreal page_height) {
  const auto page_of = [&](qreal y) { return static_cast<int>(y / page_height); };
  // The page break goes before the block, or before the headings that lead
  // to it, which then start the new page with it.
  const auto break_before = [&](QTextBlock block) {
    while (block.previous().isValid() && block.previous().blockFormat().headingLevel() > 0) {
      QTextCursor following(block);
      QTextBlockFormat format = block.blockFormat();
      format.setPageBreakPolicy(QTextFormat::PageBreak_Auto);
      following.setBlockFormat(format);
      block = block.previous();
    }
    QTextCursor cursor(block);
    QTextBlockFormat format = block.blockFormat();
    format.setPageBreakPolicy(QTextFormat::PageBreak_AlwaysBefore);
    cursor.setBlockFormat(format);
  };
  // A table row split between two pages: the table is split before it, or
  // moved whole when the row is its first.
  const auto mend_table = [&](QTextTable* table) {
    const int header = table->format().headerRowCount();
    for (int row = header; row < table->rows(); ++row) {
      const auto [top, bottom] = row_extent(doc, *table, row);
      if (top >= bottom || page_of(top) == page_of(bottom - 1)) continue;
      if (bottom - top >= page_height) continue;  // a row taller than a page must be split
      if (row > header) {
        split_table(doc, table, row);
      } else {
        const QTextBlock before = table->cellAt(0, 0).firstCursorPosition().block().previous();
        if (before.isValid() && before.blockFormat().headingLevel() > 0) {
          break_before(before);
        } else {
          QTextTableFormat format = table->format();
          format.setPageBreakPolicy(QTextFormat::PageBreak_AlwaysBefore);
          table->setFormat(format);
        }
      }
      return true;
    }
    return false;
  };
  const auto mend_block = [&](const QTextBlock& block) {
    const QRectF box = doc.documentLayout()->blockBoundingRect(block);
    // A heading whose text starts on the next page.
    if (block.blockFormat().headingLevel() > 0) {
      const QTextBlock next = block.next();
      if (!next.isValid() || QTextCursor(next).currentTable()) return false;
      const QRectF next_box = doc.documentLayout()->blockBoundingRect(next);
      const QTextLayout* next_layout = next.layout();
      const qreal first_line = next_layout && next_layout->lineCount() > 0
                                   ? next_layout->lineAt(0).y() + next_layout->lineAt(0).height()
                                   : next_box.height();
      if (page_of(box.top()) == page_of(next_box.top() + first_line - 1)) return false;
      break_before(next);
      return true;
    }
    // A paragraph stays on one page: drawing a page, the layout also draws
    // the line of the paragraph just above the page, out of sight but in the
    // text layer. Only a paragraph taller than a page is split.
    const QTextLayout* layout = block.layout();
    if (!layout || layout->lineCount() == 0) return false;
    const qreal first = box.top() + layout->lineAt(0).y();
    const QTextLine last_line = layout->lineAt(layout->lineCount() - 1);
    const qreal last = box.top() + last_line.y() + last_line.height();
    if (page_of(first) == page_of(last - 1) || last - first >= page_height) return false;
    break_before(block);
    return true;
  };
  // Faults are mended in reading order, one at a time: a mend moves only
  // what follows it, so it never undoes one made above.
  const auto mend_first = [&] {
    // The layout works lazily and, after a change, lays out again only from
    // the changed block on; blocks it never reached would then stay empty.
    // The whole document is laid out before each look.
    doc.pageCount();
    for (auto it = doc.rootFrame()->begin(); !it.atEnd(); ++it) {
      if (auto* table = qobject_cast<QTextTable*>(it.currentFrame())) {
        if (mend_table(table)) return true;
      } else if (it.currentBlock().isValid() && mend_block(it.currentBlock())) {
        return true;
      }
    }
    return false;
  };
  for (int pass = 0; pass < 200 && mend_first(); ++pass) {
  }
}

// SOURCE_DATE_EPOCH: seconds since 1970 in decimal digits alone, within the
// four-digit years a PDF date holds.
std::optional<QDateTime> creation_date(const QByteArray& epoch) {
  if (epoch.isEmpty() || epoch.size() > 12 ||
      !std::all_of(epoch.begin(), epoch.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  const QDateTime date = QDateTime::fromSecsSinceEpoch(epoch.toLongLong(), Qt::UTC);
  if (date.date().year() > 9999) return std::nullopt;
  return date;
}

// Qt writes the time of writing as "/CreationDate (D:YYYYMMDDHHmmSSZ)" when
// the time zone is UTC; the date given takes its place, byte for byte, so the
// cross-reference offsets stay right.
bool set_creation_date(const QString& path, const QDateTime& date) {
  QFile file(path);
  if (!file.open(QIODevice::ReadWrite)) return false;
  QByteArray pdf = file.readAll();
  static const QRegularExpression written(QStringLiteral(R"(/CreationDate \(D:\d{14}Z\))"));
  const QRegularExpressionMatch match = written.match(QString::fromLatin1(pdf));
  if (!match.hasMatch()) return false;
  const QByteArray stamp = "/CreationDate (D:" + date.toString(QStringLiteral("yyyyMMddHHmmss")).toLatin1() + "Z)";
  if (stamp.size() != match.capturedLength()) return false;
  pdf.replace(match.capturedStart(), stamp.size(), stamp);
  return file.seek(0) && file.write(pdf) == pdf.size() && file.flush();
}

}  // namespace

int main(int argc, char** argv) {
  // A build step: no screen is needed or wanted.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // The same source gives the same bytes: Qt's hash order decides the order
  // of the PDF's objects, and the creation date is written in UTC, where
  // SOURCE_DATE_EPOCH can replace it in place.
  QHashSeed::setDeterministicGlobalSeed();
  qputenv("TZ", "UTC");
  tzset();
  std::optional<QDateTime> created;
  if (const QByteArray epoch = qgetenv("SOURCE_DATE_EPOCH"); !epoch.isNull()) {
    created = creation_date(epoch);
    if (!created) {
      std::fprintf(stderr, "notation-pdf: SOURCE_DATE_EPOCH=%s is not a time in seconds\n", epoch.constData());
      return 1;
    }
  }
  QGuiApplication app(argc, argv);
  const QStringList args = app.arguments();
  if (args.size() != 3) {
    std::fprintf(stderr, "usage: notation-pdf NOTATION.md OUTPUT.pdf\n");
    return 2;
  }
  for (const QString& family : {kBodyFamily, kHeadFamily}) {
    if (!QFontDatabase::families().contains(family)) {
      std::fprintf(stderr, "notation-pdf: the font %s is not installed\n", qPrintable(family));
      return 1;
    }
  }
  QFile source(args[1]);
  if (!source.open(QIODevice::ReadOnly)) {
    std::fprintf(stderr, "notation-pdf: cannot read %s\n", qPrintable(args[1]));
    return 1;
  }
  const QString markdown = QString::fromUtf8(source.readAll());

  QPdfWriter writer(args[2]);
  writer.setResolution(kResolution);
  writer.setPageLayout(
      QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(22, 20, 22, 14), QPageLayout::Millimeter));
  writer.setTitle(QStringLiteral("音声記号列仕様"));
  writer.setCreator(QStringLiteral("Mirupon"));
  writer.setPdfVersion(QPagedPaintDevice::PdfVersion_1_6);

  QTextDocument doc;
  doc.documentLayout()->setPaintDevice(&writer);
  QFont base(kBodyFamily);
  base.setPointSizeF(10.5);
  doc.setDefaultFont(base);
  doc.setDocumentMargin(0);
  doc.setMarkdown(join_japanese_lines(markdown), QTextDocument::MarkdownDialectGitHub);
  set_fonts(doc);
  rule_tables(doc);

  const qreal footer = pt(28);
  const QSizeF body(writer.width(), writer.height() - footer);
  doc.setPageSize(body);
  keep_lines_on_pages(doc, body.height());
  const int pages = doc.pageCount();

  QFont small(kHeadFamily);
  small.setPointSizeF(8.5);
  QPainter painter;
  if (!painter.begin(&writer)) {
    std::fprintf(stderr, "notation-pdf: cannot write %s\n", qPrintable(args[2]));
    return 1;
  }
  for (int page = 0; page < pages; ++page) {
    if (page > 0) writer.newPage();
    painter.save();
    painter.translate(0, -page * body.height());
    // The layout draws every line that touches the clip, so a line that
    // starts right at the page's lower edge (or ends right at its upper one)
    // would go into this page too: out of sight, but in the text layer, where
    // search and copy find it twice. Half a device pixel in from each edge
    // leaves it to its own page.
    constexpr qreal kInset = 0.5;
    doc.drawContents(&painter, QRectF(0, page * body.height() + kInset, body.width(), body.height() - 2 * kInset));
    painter.restore();

    // Page number centred under a thin rule, the title at the right.
    painter.setFont(small);
    painter.setPen(QPen(QColor(0x99, 0x99, 0x99), pt(0.4)));
    const qreal rule_y = body.height() + pt(8);
    painter.drawLine(QPointF(0, rule_y), QPointF(body.width(), rule_y));
    painter.setPen(QColor(0x44, 0x44, 0x44));
    const QRectF foot(0, rule_y + pt(3), body.width(), pt(14));
    painter.drawText(foot, Qt::AlignHCenter | Qt::AlignTop, QStringLiteral("%1 / %2").arg(page + 1).arg(pages));
    painter.drawText(foot, Qt::AlignRight | Qt::AlignTop, QStringLiteral("ミルポン　音声記号列仕様"));
  }
  if (!painter.end()) {
    std::fprintf(stderr, "notation-pdf: cannot write %s\n", qPrintable(args[2]));
    return 1;
  }
  if (created && !set_creation_date(args[2], *created)) {
    std::fprintf(stderr, "notation-pdf: cannot set the creation date of %s\n", qPrintable(args[2]));
    return 1;
  }
  return 0;
}
