/*
 * Lays a topic out in one pass over its bytes: the loop in layoutTopic hands each control code or
 * character to Layouter, which keeps the current page, the open highlights and the cross-reference
 * in progress. A new page is first only marked as pending and is opened when a later character,
 * line break or cross-reference toggle needs it, so a closing page break adds no empty page. At
 * kMaxPages the pass stops and the pages made so far are returned.
 */
#include "help/helplayout.h"

#include <algorithm>

#include "help/helpfile.h"

namespace ferrolin::help {

namespace {

class Layouter {
 public:
  Layouter(int width, int rows) : width_(std::max(1, width)), rows_(std::max(1, rows)) {
    out_.pages.emplace_back();
    page().lines.emplace_back();
  }

  // Returns false once the page limit is reached: the rest of the text is not shown.
  bool character(std::uint8_t ch) {
    if (!startPendingPage()) return false;
    auto& line = page().lines.back();
    // Characters past the width are dropped but still count as success, so the following lines are
    // laid out.
    if (static_cast<int>(line.size()) < width_) line.push_back({ch, currentRole()});
    return true;
  }

  bool lineBreak() {
    if (!startPendingPage()) return false;
    endXrefSpan();
    if (static_cast<int>(page().lines.size()) >= rows_) {
      pagePending_ = true;
    } else {
      page().lines.emplace_back();
    }
    return true;
  }

  void pageBreak() {
    endXrefSpan();
    pagePending_ = true;
  }

  void highlight(std::uint8_t code) {
    // A code closes only the innermost highlight. With 1 and then 2 open, another 1 opens a third
    // level.
    if (!open_.empty() && open_.back() == code) {
      open_.pop_back();
    } else if (static_cast<int>(open_.size()) < kMaxOpenHighlights) {
      open_.push_back(code);
    }
  }

  void xrefStart(int topic) { pendingTopic_ = topic; }

  bool xrefToggle() {
    if (!startPendingPage()) return false;
    if (inXref_) {
      endXrefSpan();
      inXref_ = false;
      return true;
    }
    inXref_ = true;
    // Without a topic, or past kMaxXrefs, the text still gets the cross-reference colour but
    // cannot be selected.
    if (pendingTopic_ >= 0 && selectable_ < kMaxXrefs) {
      spanOpen_ = true;
      span_ = {static_cast<int>(page().lines.size()) - 1,
               static_cast<int>(page().lines.back().size()), 0, pendingTopic_};
    }
    pendingTopic_ = -1;
    return true;
  }

  TopicLayout finish() {
    endXrefSpan();
    return std::move(out_);
  }

 private:
  LaidPage& page() { return out_.pages.back(); }

  CellRole currentRole() const {
    if (inXref_) return CellRole::Xref;
    if (open_.empty()) return CellRole::Text;
    // The cast needs the highlight code bytes to equal the CellRole values 1 to 3.
    return static_cast<CellRole>(open_.back());
  }

  bool startPendingPage() {
    if (!pagePending_) return true;
    if (static_cast<int>(out_.pages.size()) >= kMaxPages) return false;
    pagePending_ = false;
    out_.pages.emplace_back();
    page().lines.emplace_back();
    return true;
  }

  // Ends the selectable span at the end of its line; a span that shows nothing is dropped.
  void endXrefSpan() {
    // Runs before the line or page changes, so only the part on the first line is selectable.
    if (!spanOpen_) return;
    spanOpen_ = false;
    const auto& line = page().lines[static_cast<std::size_t>(span_.line)];
    span_.length = static_cast<int>(line.size()) - span_.col;
    if (span_.length > 0) {
      page().xrefs.push_back(span_);
      ++selectable_;
    }
  }

  int width_, rows_;
  TopicLayout out_;
  std::vector<std::uint8_t> open_;
  bool pagePending_ = false;
  bool inXref_ = false;
  bool spanOpen_ = false;
  int pendingTopic_ = -1;
  int selectable_ = 0;
  LaidXref span_{};
};

}  // namespace

TopicLayout layoutTopic(std::span<const std::uint8_t> text, int textWidth, int textRows) {
  Layouter l(textWidth, textRows);
  for (std::size_t i = 0; i < text.size(); ++i) {
    const std::uint8_t b = text[i];
    bool more = true;
    switch (b) {
      case code::kEnd:
        return l.finish();
      case code::kHighlight1:
      case code::kHighlight2:
      case code::kHighlight3:
        l.highlight(b);
        break;
      case code::kXrefStart:
        if (i + 2 >= text.size()) return l.finish();
        // The topic number is stored low byte first: 0x2C, 0x01 gives 44 + 256 = 300.
        l.xrefStart(text[i + 1] | (text[i + 2] << 8));
        i += 2;
        break;
      case code::kXrefToggle:
        more = l.xrefToggle();
        break;
      case code::kPageBreak:
        l.pageBreak();
        break;
      case code::kLineBreak:
        more = l.lineBreak();
        break;
      default:
        more = l.character(b);
        break;
    }
    if (!more) break;
  }
  return l.finish();
}

}  // namespace ferrolin::help
