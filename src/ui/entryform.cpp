/*
 * Runs a full-screen entry form: the program adds fields bound to its own variables, then run()
 * reads keys until a command ends the form. Each key goes through the command table and becomes a
 * move, an edit or a typed character. Only one field is edited at a time, in the buffer edit_,
 * which loadEdit() fills from the storage and commit() checks and writes back when the cursor
 * leaves. editing_ tells the drawing code which field shows that buffer instead of its stored
 * value, so it has to be set or cleared before a redraw. Fields and their ranges must be complete
 * before run(), which ends the program on a range whose bounds are reversed.
 */
#include "ui/entryform.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/exit.h"
#include "values/letter_case.h"

namespace ferrolin::ui {

// ---- command table --------------------------------------------------------------------------

void CommandTable::bind(KeyCode key, int command) {
  // A key has at most one entry: binding it again changes the command in place, so lookup() has no
  // older binding to find.
  for (auto& [k, c] : map_)
    if (k == key) {
      c = command;
      return;
    }
  map_.emplace_back(key, command);
}

// A key without an entry looks up as kNone, and run() then treats it as a typed character.
void CommandTable::unbind(KeyCode key) {
  std::erase_if(map_, [key](const auto& e) { return e.first == key; });
}

int CommandTable::lookup(KeyCode key) const {
  for (const auto& [k, c] : map_)
    if (k == key) return c;
  return formcmd::kNone;
}

CommandTable CommandTable::formDefaults() {
  using namespace formcmd;
  CommandTable t;
  t.bind(keys::Esc, kEsc);
  t.bind(0x1C0A, kDone);  // Ctrl-Enter
  t.bind(keys::ctrl('J'), kDone);
  t.bind(keys::Tab, kNextField);
  t.bind(keys::ShiftTab, kPrevField);
  // What Enter does depends on the field, so it has a command of its own, which run() turns into
  // kSubScreen, kDone or kNextField.
  t.bind(keys::Enter, kEnterKey);
  t.bind(keys::Up, kFieldUp);
  t.bind(keys::Down, kFieldDown);
  t.bind(keys::PgUp, kPageUp);
  t.bind(keys::PgDn, kPageDown);
  t.bind(keys::CtrlHome, kFirstField);
  t.bind(keys::CtrlPgUp, kFirstField);
  t.bind(keys::CtrlEnd, kLastField);
  t.bind(keys::CtrlPgDn, kLastField);
  t.bind(keys::Left, kLeft);
  t.bind(keys::ctrl('S'), kLeft);
  t.bind(keys::Right, kRight);
  t.bind(keys::ctrl('D'), kRight);
  t.bind(keys::Home, kHome);
  t.bind(keys::End, kEnd);
  t.bind(keys::Backspace, kBackspace);
  t.bind(keys::ctrl('H'), kBackspace);
  t.bind(keys::Del, kDelete);
  t.bind(keys::ctrl('G'), kDelete);
  t.bind(keys::ctrl('Y'), kClear);
  t.bind(keys::ctrl('R'), kRestore);
  t.bind(keys::F1, kHelp);
  return t;
}

// ---- error texts ----------------------------------------------------------------------------

const char* formerr::text(int code) {
  // kBadRange is for a field set up with reversed bounds and kNumberRange for a typed value out of
  // range; the operator sees the same words for both.
  switch (code) {
    case kTooManyFields:
      return "Too many edit fields.";
    case kBadRange:
      return "Number is out of range.";
    case kNoMemory:
      return "Insufficient memory";
    case kRequired:
      return "Field is required.";
    case kNoBlanks:
      return "Blank spaces not allowed here.";
    case kIllegalChar:
      return "Illegal character entered.";
    case kBadNumber:
      return "Invalid number format.";
    case kNumberRange:
      return "Number is out of range.";
    case kBadDate:
      return "Invalid date.";
    case kDateRange:
      return "Date not in valid range.";
    case kBadTime:
      return "Invalid time.";
    case kTimeRange:
      return "Time not in valid range.";
    case kPartial:
      return "Partial entries not allowed here.";
    default:
      return "";
  }
}

// ---- helpers on pictures and values -------------------------------------------------------

namespace {

bool isDigit(std::uint8_t c) {
  return c >= '0' && c <= '9';
}
// Plain ASCII letters only: bytes above 127 are not letters here, so an "A" position refuses
// accented ones.
bool isLetter(std::uint8_t c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

std::string rtrim(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

std::string stripped(const std::string& s, const char* drop) {
  // strchr also finds the terminator of drop, so a zero byte in s is dropped as well.
  std::string out;
  for (char c : s)
    if (!std::strchr(drop, c)) out.push_back(c);
  return out;
}

// Decimals of a numeric picture: digit positions after its last ".".
int pictureDecimals(const std::string& pic) {
  auto dot = pic.rfind('.');
  // "###.##" gives 2 and "9999" gives 0.
  if (dot == std::string::npos) return 0;
  int d = 0;
  for (std::size_t i = dot + 1; i < pic.size(); ++i)
    if (pic[i] == '9' || pic[i] == '#' || pic[i] == 'X') ++d;
  return d;
}

// The report picture that shows a form's numeric picture: its digit positions become "#".
// A picture without a point but with decimals asked for gets its point at the right place.
std::string displayPicture(const std::string& pic, int decimals) {
  std::string p = pic;
  for (char& c : p)
    if (c == '9' || c == 'X') c = '#';
  // The width stays the same where it can: "999999" with 2 decimals has w = 6, so 6 - 2 - 1 = 3
  // whole digits and "###.##". At least one whole digit is kept, so a very short picture comes out
  // longer than it was.
  if (decimals > 0 && p.find('.') == std::string::npos) {
    int w = static_cast<int>(p.size());
    int intPart = std::max(w - decimals - 1, 1);
    p = std::string(static_cast<std::size_t>(intPart), '#') + "." +
        std::string(static_cast<std::size_t>(decimals), '#');
  }
  return p;
}

// A negative count means none was set and the picture decides; an explicit 0 overrides the
// picture.
int effectiveDecimals(const std::string& pic, int decimals) {
  return decimals >= 0 ? decimals : pictureDecimals(pic);
}

// The same report picture with its "$" as one more digit position.
std::string withoutDollar(std::string pic) {
  std::replace(pic.begin(), pic.end(), '$', '#');
  return pic;
}

// The same report picture with its grouping commas (those before the decimal point, the
// last "," or ".") as digit positions.
std::string withoutGrouping(std::string pic) {
  const std::size_t point = pic.find_last_of(".,");
  if (point == std::string::npos) return pic;
  std::replace(pic.begin(), pic.begin() + static_cast<std::ptrdiff_t>(point), ',', '#');
  return pic;
}

// Whether a number being typed stays within the decimals its field holds: a point only
// where there are decimals, and no more digits after it than that. Anything else wrong
// with the text (a second point, a sign in the middle) is for the check on leaving.
bool withinDecimals(const std::string& typed, int decimals) {
  // Blanks go first because the edit buffer is padded with them. With 1 decimal, "1,234.5" passes
  // and "1,234.56" does not; with none, the point alone is refused.
  const std::string t = stripped(typed, " ,$");
  const std::size_t point = t.find('.');
  if (point == std::string::npos) return true;
  if (decimals <= 0) return false;
  int digits = 0;
  // Counting stops at a second point, so "1.2.345" counts one digit.
  for (std::size_t i = point + 1; i < t.size() && t[i] != '.'; ++i)
    if (isDigit(static_cast<std::uint8_t>(t[i]))) ++digits;
  return digits <= decimals;
}

// Digits of a run of picture letters in the image: -1 blank, -2 not a number.
int runValue(const std::string& image, std::size_t from, std::size_t len) {
  // Blanks inside the run are skipped, so " 7" and "7 " both read as 7.
  std::string t;
  for (std::size_t i = from; i < from + len && i < image.size(); ++i)
    if (image[i] != ' ') t.push_back(image[i]);
  if (t.empty()) return -1;
  int v = 0;
  for (char c : t) {
    if (!isDigit(static_cast<std::uint8_t>(c))) return -2;
    v = v * 10 + (c - '0');
    // Stops long before an int could overflow: v is at most 100000 when it is multiplied again.
    if (v > 100000) return -2;
  }
  return v;
}

// A stretch of one repeated picture letter. from and len index the image as well, because image
// and picture line up position by position.
struct Run {
  char letter;  // lower case
  std::size_t from, len;
};

// letters must be in lower case, as the picture is lowered before the comparison. "MM/DD/YY" with
// "mdy" gives m at 0, d at 3 and y at 6, each 2 long.
std::vector<Run> pictureRuns(const std::string& pic, const char* letters) {
  std::vector<Run> runs;
  for (std::size_t i = 0; i < pic.size();) {
    char l = lowerCase(pic[i]);
    // The test for 0 is needed because strchr would match the terminator of letters.
    if (!std::strchr(letters, l) || l == 0) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < pic.size() && lowerCase(pic[j]) == l) ++j;
    runs.push_back({l, i, j - i});
    i = j;
  }
  return runs;
}

// Reads the runs of a date or time image; false with code when it is not one.
bool readRuns(const std::string& pic, const std::string& image, const char* letters, int values[3],
              bool& blank, bool& partial) {
  auto runs = pictureRuns(pic, letters);
  int blanks = 0, filled = 0;
  // A part the picture does not have stays -1, so the caller can tell it from a typed 0.
  values[0] = values[1] = values[2] = -1;
  for (const Run& r : runs) {
    int v = runValue(image, r.from, r.len);
    if (v == -2) {
      partial = true;
      return false;
    }
    (v == -1 ? blanks : filled)++;
    // The slot comes from the letter's place in letters, not from the order in the picture: with
    // "mdy", the picture "dd/mm/yy" and the image "05/11/93" give 11, 5, 93. letters may hold
    // three letters at most.
    values[std::strchr(letters, r.letter) - letters] = v;
  }
  // An entirely blank image is a valid answer, "no value"; only a mix of blank and filled parts is
  // refused.
  blank = filled == 0;
  partial = blanks > 0 && filled > 0;
  return !partial;
}

}  // namespace

// ---- fields ---------------------------------------------------------------------------------

Field& Field::prompt(std::string text, int row, int col) {
  prompt_ = std::move(text);
  promptRow_ = row;
  promptCol_ = col;
  return *this;
}
Field& Field::help(int index) {
  help_ = index;
  return *this;
}
Field& Field::options(unsigned opts) {
  // Options add up over several calls. Nothing is cleared here; setProtected() and setDim() can
  // clear their own bits later.
  opts_ |= opts;
  return *this;
}
Field& Field::range(const BcdReal& lo, const BcdReal& hi) {
  // Equal bounds mean no limit, as the checks test lo != hi first. This pair is used by number
  // fields only.
  numLo_ = lo;
  numHi_ = hi;
  return *this;
}
Field& Field::range(std::int64_t lo, std::int64_t hi) {
  // Used by integer, date and time fields, for dates and times in the units their storage holds.
  // Equal bounds mean no limit here too.
  intLo_ = lo;
  intHi_ = hi;
  return *this;
}
Field& Field::decimals(int d) {
  decimals_ = d;
  return *this;
}
Field& Field::attr(std::uint8_t fieldAttr) {
  attr_ = fieldAttr;
  return *this;
}
Field& Field::onEnter(FieldHook hook) {
  enter_ = std::move(hook);
  return *this;
}
Field& Field::onLeave(FieldHook hook) {
  leave_ = std::move(hook);
  return *this;
}
Field& Field::check(FieldCheck c) {
  // Called by commit() with the image as edited, after the built-in checks and before anything is
  // written, so an error from it leaves the storage as it was.
  check_ = std::move(c);
  return *this;
}

// ---- building -------------------------------------------------------------------------------

EntryForm::EntryForm(Console& con, FormSettings settings)
    : con_(con), settings_(std::move(settings)) {}

void EntryForm::setArea(const WindowRect& area) {
  // Form rows count from 1 at the top of the area, so a new area starts unscrolled. Nothing is
  // redrawn here.
  area_ = area;
  topRow_ = 1;
}

Field& EntryForm::add(FieldKind kind, int row, int col, int width, const std::string& picture) {
  if (fieldCount() >= kMaxFormFields) {
    // A form built wrong is a fault of the program, not of the operator: the kit reports it
    // and ends the program, as it always has.
    reportError(FieldError::of(formerr::kTooManyFields));
    throw ProgramExit(kExitFatal, formerr::text(formerr::kTooManyFields));
  }
  // Each field is allocated on its own, so the reference handed out for chaining stays valid when
  // fields_ grows.
  auto f = std::unique_ptr<Field>(new Field());
  f->kind_ = kind;
  f->row_ = row;
  f->col_ = col;
  // A width of at least 1 is relied on later: placeCursor() clamps to 0..w-1, which would be an
  // empty range for 0.
  f->width_ = std::max(width, 1);
  f->picture_ = picture;
  fields_.push_back(std::move(f));
  return *fields_.back();
}

Field& EntryForm::textField(int row, int col, int width, TextRef ref) {
  Field& f = add(FieldKind::Text, row, col, width, "");
  // The mask is as long as the storage can hold, while width is only the visible window; a longer
  // text scrolls under it through edit_.offset. The capacity has to be read before ref is moved
  // from on the next line.
  f.mask_.assign(static_cast<std::size_t>(std::max(ref.capacity, 1)), 'X');
  f.text_ = std::move(ref);
  return f;
}

Field& EntryForm::pictureField(int row, int col, const std::string& picture, TextRef ref,
                               int width) {
  const int len = static_cast<int>(picture.size());
  Field& f = add(FieldKind::Picture, row, col, width > 0 ? width : len, picture);
  for (char c : picture) {
    bool input = c == '9' || c == 'A' || c == '!' || c == 'X';
    // The mask keeps the class of each input position and a zero for a literal: "99-AAA" gives 9,
    // 9, 0, A, A, A. Cursor moves skip the zeros.
    f.mask_.push_back(input ? c : '\0');
    if (!input) f.literals_ = true;
  }
  // An empty picture still gets one position, so the edit buffer is never empty.
  if (f.mask_.empty()) f.mask_ = "X";
  f.text_ = std::move(ref);
  return f;
}

Field& EntryForm::numberField(int row, int col, const std::string& picture, BcdReal& ref) {
  Field& f = add(FieldKind::Number, row, col, static_cast<int>(picture.size()), picture);
  f.mask_.assign(static_cast<std::size_t>(f.width_), 'N');
  // Only the address is kept: the caller's variable has to outlive the form.
  f.number_ = &ref;
  return f;
}

Field& EntryForm::integerField(int row, int col, const std::string& picture, IntRef ref) {
  Field& f = add(FieldKind::Integer, row, col, static_cast<int>(picture.size()), picture);
  f.mask_.assign(static_cast<std::size_t>(f.width_), 'N');
  f.int_ = std::move(ref);
  return f;
}

// A date field is edited as digits at the places of its picture letters. literals_ is set whatever
// the picture holds, so typing never shifts characters: readRuns() finds month, day and year by
// position.
Field& EntryForm::dateField(int row, int col, const std::string& picture, IntRef ref) {
  Field& f = add(FieldKind::Date, row, col, static_cast<int>(picture.size()), picture);
  for (char c : picture) f.mask_.push_back(std::strchr("mdyMDY", c) && c ? '9' : '\0');
  f.literals_ = true;
  f.int_ = std::move(ref);
  return f;
}

Field& EntryForm::timeField(int row, int col, const std::string& picture, IntRef ref) {
  Field& f = add(FieldKind::Time, row, col, static_cast<int>(picture.size()), picture);
  for (char c : picture) f.mask_.push_back(std::strchr("hmsHMS", c) && c ? '9' : '\0');
  f.literals_ = true;
  f.int_ = std::move(ref);
  return f;
}

Field& EntryForm::subScreenField(int row, int col, int width) {
  Field& f = add(FieldKind::SubScreen, row, col, width, "");
  // Nothing can be typed here; the single position only gives the cursor arithmetic a buffer to
  // work on. Enter on such a field becomes kSubScreen in run().
  f.mask_ = "X";
  return f;
}

// ---- geometry -------------------------------------------------------------------------------

bool EntryForm::enterable(int i) const {
  // The bounds are tested first, so callers may pass an index past either end.
  return i >= 0 && i < fieldCount() && !fields_[static_cast<std::size_t>(i)]->isProtected();
}

// Tries from itself first, then goes round the form once in the direction of step. Gives -1 when
// no field is open, also for a form without fields.
int EntryForm::nextEnterable(int from, int step) const {
  const int n = fieldCount();
  for (int k = 0; k < n; ++k) {
    // The second "+ n" is for negative indexes, as % keeps the sign: with n = 5 and from = -1, -1
    // % 5 is -1, plus 5 gives 4, the last field.
    int i = ((from + step * k) % n + n) % n;
    if (enterable(i)) return i;
  }
  return -1;
}

// The open field on the nearest row above (dir -1) or below (dir 1), nearest in column.
int EntryForm::geometric(int from, int dir) const {
  const Field& cur = *fields_[static_cast<std::size_t>(from)];
  int best = -1, bestRow = 0, bestDist = 0;
  for (int i = 0; i < fieldCount(); ++i) {
    if (!enterable(i)) continue;
    const Field& f = *fields_[static_cast<std::size_t>(i)];
    // Multiplying by dir lets one test serve both ways; fields on the cursor's own row are left
    // out.
    if ((f.row_ - cur.row_) * dir <= 0) continue;
    int dist = std::abs(f.col_ - cur.col_);
    // Going down from row 5 with row 9 found so far, a field on row 7 gives (7 - 9) * 1 < 0 and is
    // closer. Equal distances keep the field added first.
    bool closerRow = best < 0 || (f.row_ - bestRow) * dir < 0;
    if (closerRow || (f.row_ == bestRow && dist < bestDist)) {
      best = i;
      bestRow = f.row_;
      bestDist = dist;
    }
  }
  return best;
}

// Prompts count too, so a prompt below the last field can make the form scroll.
int EntryForm::maxRow() const {
  int m = 1;
  for (const auto& f : fields_) m = std::max({m, f->row_, f->promptRow_});
  return m;
}

bool EntryForm::scrolls() const {
  return maxRow() > area_.height();
}

bool EntryForm::rowVisible(int formRow) const {
  return formRow >= topRow_ && formRow < topRow_ + area_.height();
}

// PgUp / PgDn: the open field nearest in column on the row one area height away (or the
// nearest row with an open field on the way), and the first row the area then shows.
int EntryForm::pageTarget(int from, int dir, int& newTop) const {
  // newTop is set on every path, so the caller can compare it with topRow_ without asking whether
  // a field was found.
  newTop = topRow_;
  if (!scrolls()) {
    // A form that fits its area has no pages: PgUp goes to the first open field and PgDn to the
    // last.
    if (dir < 0) return nextEnterable(0, 1);
    return nextEnterable(fieldCount() - 1, -1);
  }
  const Field& cur = *fields_[static_cast<std::size_t>(from)];
  const int h = area_.height();
  // With an area of 10 rows and the cursor on row 3, PgDn looks for row 13; of fields on rows 12
  // and 15 the one on 12 wins, 1 row off against 2.
  const int wantRow = cur.row_ + dir * h;
  int best = -1, bestRowDist = 0, bestDist = 0;
  for (int i = 0; i < fieldCount(); ++i) {
    if (!enterable(i)) continue;
    const Field& f = *fields_[static_cast<std::size_t>(i)];
    if ((f.row_ - cur.row_) * dir <= 0) continue;
    int rowDist = std::abs(f.row_ - wantRow), dist = std::abs(f.col_ - cur.col_);
    if (best < 0 || rowDist < bestRowDist || (rowDist == bestRowDist && dist < bestDist)) {
      best = i;
      bestRowDist = rowDist;
      bestDist = dist;
    }
  }
  // The last page stays full: with 25 rows in an area of 10, the top goes from 1 to 11 and then to
  // 16, not 21.
  if (best >= 0) newTop = std::clamp(topRow_ + dir * h, 1, std::max(1, maxRow() - h + 1));
  return best;
}

// Scrolls by as little as it takes: with 10 rows shown from row 1, a field on row 12 moves the top
// to 3. The whole area is redrawn only when the top changed.
void EntryForm::ensureVisible(int i) {
  const Field& f = *fields_[static_cast<std::size_t>(i)];
  const int h = area_.height();
  int top = topRow_;
  if (f.row_ < top) top = f.row_;
  if (f.row_ >= top + h) top = f.row_ - h + 1;
  top = std::max(top, 1);
  if (top != topRow_) {
    topRow_ = top;
    drawAll(true);
  }
}

// ---- drawing --------------------------------------------------------------------------------

// The field's image from the storage, as it shows when the cursor is elsewhere.
std::string EntryForm::storedImage(const Field& f) const {
  const std::size_t w = static_cast<std::size_t>(f.width_);
  switch (f.kind_) {
    case FieldKind::Text:
    case FieldKind::Picture: {
      std::string s = f.text_ ? f.text_->get() : std::string();
      std::string img;
      for (std::size_t i = 0; i < f.mask_.size(); ++i) {
        // The stored text is indexed by image position with its literals counted, to match
        // commit(), which stores the whole image of a field with literals: for "99-99" that is
        // "12-34".
        if (f.mask_[i] == '\0')
          img.push_back(f.picture_[i]);
        else
          img.push_back(i < s.size() ? s[i] : ' ');
      }
      return img;
    }
    case FieldKind::Number: {
      int d = effectiveDecimals(f.picture_, f.decimals_);
      // -1 leaves the picture's own decimals alone; only a count set on the field may add a point.
      const std::string pic = displayPicture(f.picture_, f.decimals_ >= 0 ? d : -1);
      std::string t = f.number_->toPicture(pic);
      // A total too wide for its field gives up the "$" and then the thousands commas
      // before it shows as asterisks.
      if (!f.number_->fitsPicture(pic))
        for (const std::string& narrower :
             {withoutDollar(pic), withoutGrouping(withoutDollar(pic))})
          if (f.number_->fitsPicture(narrower)) {
            t = f.number_->toPicture(narrower);
            break;
          }
      // Numbers are right-aligned; when the text is longer than the field, its right end is what
      // stays.
      if (t.size() < w) t.insert(0, w - t.size(), ' ');
      return t.substr(t.size() - w);
    }
    case FieldKind::Integer: {
      std::string t = std::to_string(f.int_->get());
      // A cut integer would look like a different number, so one that does not fit shows as
      // asterisks.
      if (t.size() > w) return std::string(w, '*');
      return std::string(w - t.size(), ' ') + t;
    }
    case FieldKind::Date:
      return dateToPicture(f.picture_, static_cast<DayNumber>(f.int_->get()));
    case FieldKind::Time:
      return timeToPicture(f.picture_, static_cast<TimeOfDay>(f.int_->get()));
    case FieldKind::SubScreen:
      return std::string(w, ' ');
  }
  return std::string(w, ' ');
}

void EntryForm::drawPrompt(const Field& f) {
  if (f.prompt_.empty() || f.promptRow_ < 1 || !rowVisible(f.promptRow_)) return;
  const int col = screenCol(f.promptCol_);
  // Cuts the prompt at screen column 80: from column 75 at most 81 - 75 = 6 characters are shown.
  std::string p = f.prompt_.substr(0, static_cast<std::size_t>(std::max(0, 81 - col)));
  con_.screen().writeAt(col, screenRow(f.promptRow_), p, settings_.colours.prompt);
}

void EntryForm::drawField(int i) {
  const Field& f = *fields_[static_cast<std::size_t>(i)];
  if (!rowVisible(f.row_)) return;
  TextScreen& s = con_.screen();
  const FormColours& c = settings_.colours;
  const bool dim = (f.opts_ & fieldopt::kDim) != 0;
  const bool editing = i == editing_;
  // The field being edited always shows in the selected colour, even when dim; after that dim wins
  // over the field's own attribute, and that over the form's default.
  std::uint8_t attr = editing ? c.selected : dim ? c.dim : f.attr_ ? *f.attr_ : c.field;
  const std::uint8_t delim = dim ? c.dim : c.delimiter;
  const int row = screenRow(f.row_), col = screenCol(f.col_);
  const std::size_t w = static_cast<std::size_t>(f.width_);

  std::string shown;
  if (editing && calcMode(f)) {
    // An adding-machine buffer has no fixed length: its last w characters are shown against the
    // right edge, so digits seem to push in from the right.
    shown = edit_.buf.substr(edit_.buf.size() > w ? edit_.buf.size() - w : 0);
    shown.insert(0, w - shown.size(), ' ');
  } else {
    const std::string img = editing ? edit_.buf : storedImage(f);
    const std::size_t off = editing ? static_cast<std::size_t>(edit_.offset) : 0;
    shown = off < img.size() ? img.substr(off, w) : std::string();
    shown.resize(w, ' ');
  }
  // The brackets take the column on each side of the field, outside its width.
  s.putCell(col - 1, row, '[', delim);
  s.writeAt(col, row, shown, attr);
  s.putCell(col + f.width_, row, ']', delim);
}

void EntryForm::drawAll(bool clearArea) {
  TextScreen& s = con_.screen();
  // Clearing is needed after scrolling, when text from the former rows would be left between the
  // fields.
  if (clearArea)
    for (int r = area_.top; r <= area_.bottom; ++r)
      for (int c = area_.left; c <= area_.right; ++c) s.putCell(c, r, ' ', settings_.colours.area);
  for (const auto& f : fields_) drawPrompt(*f);
  for (int i = 0; i < fieldCount(); ++i) drawField(i);
}

// For a hook that changed the storage. When the field is the one being edited, its buffer is
// loaded again, so what was typed but not yet written is lost.
void EntryForm::redisplay(int i) {
  if (i < 0 || i >= fieldCount()) return;
  if (i == editing_) loadEdit(i, true);
  drawField(i);
}

void EntryForm::redisplayAll() {
  if (editing_ >= 0) loadEdit(editing_, true);
  drawAll(false);
}

void EntryForm::setProtected(int i, bool on) {
  if (i < 0 || i >= fieldCount()) return;
  Field& f = field(i);
  f.opts_ = on ? (f.opts_ | fieldopt::kProtected) : (f.opts_ & ~fieldopt::kProtected);
}

void EntryForm::setDim(int i, bool on) {
  if (i < 0 || i >= fieldCount()) return;
  Field& f = field(i);
  f.opts_ = on ? (f.opts_ | fieldopt::kDim) : (f.opts_ & ~fieldopt::kDim);
  drawField(i);
}

// Moves the window just enough to hold the cursor: 10 columns over a text of 30 with the cursor at
// position 10 give offset 1. Adding-machine fields do not use offset, so run() skips this for
// them.
void EntryForm::scrollToCursor() {
  const Field& f = field(current_);
  const int w = f.width_, n = static_cast<int>(edit_.buf.size());
  // pos may be one past the end after the last character was typed; the last cell is then the one
  // to keep in view.
  const int p = std::min(edit_.pos, n - 1);
  if (p < edit_.offset) edit_.offset = p;
  if (p >= edit_.offset + w) edit_.offset = p - w + 1;
  edit_.offset = std::clamp(edit_.offset, 0, std::max(0, n - w));
}

// Relies on the offset scrollToCursor() has just set. An adding-machine field keeps the cursor in
// its last cell, where the next digit appears.
void EntryForm::placeCursor() {
  const Field& f = field(current_);
  const int w = f.width_;
  int x;
  if (calcMode(f) || f.kind_ == FieldKind::SubScreen)
    x = f.kind_ == FieldKind::SubScreen ? 0 : w - 1;
  else
    x = std::min(edit_.pos, static_cast<int>(edit_.buf.size()) - 1) - edit_.offset;
  x = std::clamp(x, 0, w - 1);
  con_.screen().setCursorAbs(screenCol(f.col_) + x, screenRow(f.row_));
}

// ---- errors and beep ------------------------------------------------------------------------

void EntryForm::beep() {
  kitBeep(con_, settings_.beep);
}

void EntryForm::reportError(const FieldError& e) {
  if (e.ok()) return;
  if (settings_.error) {
    // The program's own routine replaces everything below, the beep included, which is why it is
    // given the beep setting.
    settings_.error(e.message, e.code, settings_.beep);
    return;
  }
  // Without the program's error routine: the text on row 25 until a key is pressed (the
  // key stays for the form).
  TextScreen& s = con_.screen();
  std::vector<Cell> saved;
  // The row is kept with its attributes, so whatever the program shows there comes back unchanged.
  for (int c = 1; c <= 80; ++c) saved.push_back(s.cellAt(c, 25));
  std::string t = e.message;
  t.resize(80, ' ');
  s.writeAt(1, 25, t, 0x0C);
  beep();
  con_.waitForKey(-1);
  for (int c = 1; c <= 80; ++c)
    s.putCell(c, 25, saved[static_cast<std::size_t>(c - 1)].ch,
              saved[static_cast<std::size_t>(c - 1)].attr);
}

// ---- editing state --------------------------------------------------------------------------

bool EntryForm::calcMode(const Field& f) const {
  return (f.kind_ == FieldKind::Number || f.kind_ == FieldKind::Integer) &&
         (f.opts_ & fieldopt::kAddingMachine) != 0;
}

void EntryForm::loadEdit(int i, bool keepCursor) {
  const Field& f = field(i);
  // The old state is copied, and same worked out, before edit_ and editing_ are overwritten;
  // afterwards nothing would tell a reload from a first load.
  const Edit was = edit_;
  const bool same = keepCursor && editing_ == i;
  edit_ = Edit{};
  editing_ = i;
  edit_.mask = f.mask_;
  if (f.kind_ == FieldKind::Number || f.kind_ == FieldKind::Integer) {
    std::string plain;
    if (f.kind_ == FieldKind::Number)
      plain = f.number_->toText(0, effectiveDecimals(f.picture_, f.decimals_));
    else
      plain = std::to_string(f.int_->get());
    if (calcMode(f)) {
      edit_.buf = plain;
    } else {
      // Outside adding-machine mode the buffer is always exactly as long as the mask, so one
      // position indexes both. A number with more characters than that is cut here.
      edit_.buf = plain.substr(0, edit_.mask.size());
      edit_.buf.resize(edit_.mask.size(), ' ');
    }
  } else {
    edit_.buf = storedImage(f);
    edit_.buf.resize(edit_.mask.size(), ' ');
  }
  edit_.pos = firstInput();
  // commit() compares with this copy to tell whether the operator changed the value.
  edit_.loaded = edit_.buf;
  if (same) {
    // Redrawn from the record while being edited: the cursor stays where it was.
    const int n = static_cast<int>(edit_.buf.size());
    // A position equal to the length is legal and means "behind the last character". Any other old
    // position is kept only where the mask takes input.
    if (was.pos >= n)
      edit_.pos = n;
    else if (was.pos >= 0 && edit_.mask[static_cast<std::size_t>(was.pos)] != '\0')
      edit_.pos = was.pos;
    edit_.offset = was.offset;
    edit_.fresh = was.fresh;
  }
}

int EntryForm::firstInput() const {
  return nextInput(-1);
}

int EntryForm::lastInput() const {
  for (int i = static_cast<int>(edit_.mask.size()) - 1; i >= 0; --i)
    if (edit_.mask[static_cast<std::size_t>(i)] != '\0') return i;
  return 0;
}

// The next input position after pos, or the image length when there is none.
int EntryForm::nextInput(int pos) const {
  // For the mask of "99-99", nextInput(1) gives 3, stepping over the literal, and nextInput(4)
  // gives 5, the length.
  const int n = static_cast<int>(edit_.mask.size());
  for (int i = pos + 1; i < n; ++i)
    if (edit_.mask[static_cast<std::size_t>(i)] != '\0') return i;
  return n;
}

int EntryForm::prevInput(int pos) const {
  // pos may be the length or more, as it is after the last character was typed; the search then
  // starts at the last position.
  for (int i = std::min(pos, static_cast<int>(edit_.mask.size())) - 1; i >= 0; --i)
    if (edit_.mask[static_cast<std::size_t>(i)] != '\0') return i;
  return -1;
}

// Each refusal returns before edit_ is touched, so a rejected key changes neither the text nor the
// cursor nor the fresh state.
void EntryForm::typeChar(std::uint8_t ch) {
  Field& f = field(current_);
  if (f.kind_ == FieldKind::SubScreen) {
    beep();
    return;
  }
  if (calcMode(f)) {
    if (ch == ' ' || ch == ',' || ch == '$') return;  // punctuation the picture puts in
    if (!isDigit(ch) && ch != '.' && ch != '-' && ch != '+') {
      reportError(FieldError::of(formerr::kIllegalChar));
      return;
    }
    // fresh means nothing has been typed or edited since the value was loaded or refused; the
    // first key then starts a new number instead of adding to the one shown.
    std::string next = edit_.fresh ? std::string() : edit_.buf;
    next.push_back(static_cast<char>(ch));
    if (static_cast<int>(next.size()) > f.width_ || !withinDecimals(next, fieldDecimals(f))) {
      beep();
      return;
    }
    edit_.buf = next;
    edit_.fresh = false;
    return;
  }
  const int n = static_cast<int>(edit_.buf.size());
  const bool numeric = f.kind_ == FieldKind::Number || f.kind_ == FieldKind::Integer;
  // The first character typed into a number (or a field that asks for it) replaces what
  // it shows, once it is known to be allowed: a refused key leaves the field as it was.
  const bool replaces = edit_.fresh && (numeric || (f.opts_ & fieldopt::kReplaceOnType) != 0);
  const int pos = replaces ? firstInput() : edit_.pos;
  // The cursor rests behind the last position once the field is full. Typing does not move on to
  // the next field by itself.
  if (pos >= n) {
    beep();
    return;
  }
  const char cls = edit_.mask[static_cast<std::size_t>(pos)];
  bool ok = true;
  switch (cls) {
    case '9':
      // A blank is accepted so that a digit can be wiped by typing over it; whether blanks may
      // stay is decided in commit().
      ok = isDigit(ch) || ch == ' ';
      break;
    case 'A':
      ok = isLetter(ch) || ch == ' ';
      ch = upperCase(ch);
      break;
    case '!':
      ch = upperCase(ch);
      break;
    case 'N':
      ok = isDigit(ch) || std::strchr(".-+,$ ", ch);
      break;
    default:
      break;
  }
  if (!ok) {
    reportError(FieldError::of(formerr::kIllegalChar));
    return;
  }
  std::string next = replaces ? std::string(static_cast<std::size_t>(n), ' ') : edit_.buf;
  const bool overtype = (f.opts_ & fieldopt::kNumericOvertype) != 0 && numeric;
  // Inserting shifts the rest of the text, which would carry characters across literals, so fields
  // with literals always overtype whatever the Ins state.
  const bool insert = !f.literals_ && !overtype && con_.terminal().insertOn();
  if (insert) {
    // Inserting needs a blank last position, so no character is pushed out at the end: "AB  " with
    // X typed at position 1 becomes "AXB ", while "ABCD" is refused.
    const int last = lastInput();
    if (next[static_cast<std::size_t>(last)] != ' ') {
      beep();  // the field is full
      return;
    }
    for (int i = last; i > pos; --i)
      next[static_cast<std::size_t>(i)] = next[static_cast<std::size_t>(i - 1)];
  }
  next[static_cast<std::size_t>(pos)] = static_cast<char>(ch);
  // A number takes only what its field holds: a point where it has no decimals, or a digit
  // past them, is refused like a key that does not fit.
  if (numeric && !withinDecimals(next, fieldDecimals(f))) {
    beep();
    return;
  }
  edit_.buf = std::move(next);
  edit_.pos = nextInput(pos);
  edit_.fresh = false;
}

int EntryForm::fieldDecimals(const Field& f) const {
  // An integer holds no decimals, so withinDecimals() refuses a point in it.
  return f.kind_ == FieldKind::Number ? effectiveDecimals(f.picture_, f.decimals_) : 0;
}

void EntryForm::editCommand(int cmd) {
  using namespace formcmd;
  Field& f = field(current_);
  if (f.kind_ == FieldKind::SubScreen) return;
  if (cmd == kRestore) {
    // Reads the storage again. Returning here skips the "fresh = false" at the end, so the field
    // is as it was on entry.
    loadEdit(current_);
    return;
  }
  if (calcMode(f)) {
    if (cmd == kBackspace) {
      if (edit_.buf.empty())
        beep();
      else
        edit_.buf.pop_back();
    } else if (cmd == kDelete || cmd == kClear) {
      edit_.buf.clear();
    }
    // After an edit the next digit adds to what is left: Backspace on "125" leaves "12", and a 7
    // then makes "127".
    edit_.fresh = false;
    return;
  }
  const int n = static_cast<int>(edit_.buf.size());
  auto deleteAt = [&](int p) {
    // With literals each character belongs to its place, so it is only blanked. Otherwise the rest
    // closes up and the last position becomes blank: deleting position 1 of "ABCD" gives "ACD ".
    if (f.literals_) {
      edit_.buf[static_cast<std::size_t>(p)] = ' ';
      return;
    }
    for (int i = p, j = nextInput(p); j < n; i = j, j = nextInput(j))
      edit_.buf[static_cast<std::size_t>(i)] = edit_.buf[static_cast<std::size_t>(j)];
    edit_.buf[static_cast<std::size_t>(lastInput())] = ' ';
  };
  switch (cmd) {
    case kLeft: {
      int p = prevInput(edit_.pos);
      if (p >= 0) edit_.pos = p;
      break;
    }
    case kRight: {
      int p = nextInput(edit_.pos);
      // Right stops on the last input position; only typing or End puts the cursor behind it.
      if (p < n) edit_.pos = p;
      break;
    }
    case kHome:
      edit_.pos = firstInput();
      break;
    case kEnd: {
      // Finds the place after the last non-blank character, stepping over blanks in between: "AB
      // " gives 2, a full field its length, an empty one the first position.
      int p = firstInput();
      for (int i = firstInput(); i < n; i = nextInput(i))
        if (edit_.buf[static_cast<std::size_t>(i)] != ' ') p = nextInput(i);
      edit_.pos = p;
      break;
    }
    case kBackspace: {
      int p = prevInput(edit_.pos);
      if (p < 0) {
        beep();
        break;
      }
      deleteAt(p);
      edit_.pos = p;
      break;
    }
    case kDelete:
      if (edit_.pos < n) deleteAt(edit_.pos);
      break;
    case kClear:
      for (int i = firstInput(); i < n; i = nextInput(i))
        edit_.buf[static_cast<std::size_t>(i)] = ' ';
      edit_.pos = firstInput();
      break;
    default:
      break;
  }
  // Moving the cursor counts as editing too: after Left or Home a typed digit changes the number
  // shown instead of replacing it.
  edit_.fresh = false;
}

// ---- reading typed values ------------------------------------------------------------------

int readNumberText(std::string_view text, const std::string& picture, int decimals,
                   const BcdReal& lo, const BcdReal& hi, BcdReal& out) {
  using namespace formerr;
  const int d = effectiveDecimals(picture, decimals);
  // The punctuation a picture adds is dropped before parsing, so "$1,234.50" reads as 1234.50.
  // Blank text skips the parse but still passes through the range checks below.
  const std::string t = stripped(std::string(text), " ,$");
  BcdReal v;
  if (!t.empty()) {
    BcdReal::Parsed p = BcdReal::fromText(t);
    if (p.errorPos != 0) return kBadNumber;
    BcdStatus st = BcdStatus::ok;
    // Rounded to the field's decimals before the checks, so the fit and the range are tested on
    // the value that will be stored.
    v = p.value.rounded(d, &st);
    if (st != BcdStatus::ok) return kNumberRange;
  }
  const std::string pic = displayPicture(picture, decimals >= 0 ? d : -1);
  if (!v.fitsPicture(pic)) return kNumberRange;  // more digits than it holds
  if (lo != hi && (v < lo || v > hi)) return kNumberRange;
  // out is written only here, after the last check; a refused text leaves it alone.
  out = v;
  return 0;
}

int readIntegerText(std::string_view text, int width, std::int64_t min, std::int64_t max,
                    std::int64_t lo, std::int64_t hi, std::int64_t& out) {
  using namespace formerr;
  const std::string t = stripped(std::string(text), " ,$");
  std::int64_t v = 0;
  if (!t.empty()) {
    std::size_t i = 0;
    bool neg = false;
    if (t[0] == '-' || t[0] == '+') {
      neg = t[0] == '-';
      i = 1;
    }
    // A sign with no digit after it is not a number.
    if (i >= t.size()) return kBadNumber;
    for (; i < t.size(); ++i) {
      if (!isDigit(static_cast<std::uint8_t>(t[i]))) return kBadNumber;
      v = v * 10 + (t[i] - '0');
      // Checked after each digit, so v is at most 10^12 before the next multiplication and cannot
      // overflow 64 bits.
      if (v > 1'000'000'000'000LL) return kNumberRange;
    }
    if (neg) v = -v;
  }
  // Three limits apply in turn: min and max are what the storage takes, width is what the field
  // can show, and lo and hi are the field's own range.
  if (v < min || v > max) return kNumberRange;
  // The minus sign needs a column too: -1234 is 5 characters and does not fit a field of 4.
  if (static_cast<int>(std::to_string(v).size()) > width) return kNumberRange;
  if (lo != hi && (v < lo || v > hi)) return kNumberRange;
  out = v;
  return 0;
}

// ---- checking and writing back --------------------------------------------------------------

FieldError EntryForm::commit(Field& f) {
  using namespace formerr;
  // Works on the shared edit buffer, so f has to be the field that was loaded last.
  const std::string& img = edit_.buf;
  // A number, date or time the operator left as it was is not read back from its image:
  // the image may hold less than the value (a year of the 2000s shows as "yy" and would
  // read back as 19yy; a number wider than its field is cut), so passing through a field
  // must never change what it holds. Its range and check still apply.
  const bool value = f.kind_ == FieldKind::Number || f.kind_ == FieldKind::Integer ||
                     f.kind_ == FieldKind::Date || f.kind_ == FieldKind::Time;
  if (value && img == edit_.loaded) {
    if (f.kind_ == FieldKind::Number) {
      if (f.numLo_ != f.numHi_ && (*f.number_ < f.numLo_ || *f.number_ > f.numHi_))
        return FieldError::of(kNumberRange);
    } else {
      const std::int64_t v = f.int_->get();
      // A negative day number or time stands for "none" and is not held against the range.
      const bool none = f.kind_ != FieldKind::Integer && v < 0;  // no date, no time
      if (!none && f.intLo_ != f.intHi_ && (v < f.intLo_ || v > f.intHi_))
        return FieldError::of(f.kind_ == FieldKind::Date   ? kDateRange
                              : f.kind_ == FieldKind::Time ? kTimeRange
                                                           : kNumberRange);
    }
    if (f.check_) return f.check_(img);
    return {};
  }
  switch (f.kind_) {
    case FieldKind::SubScreen:
      return {};
    case FieldKind::Text:
    case FieldKind::Picture: {
      int blanks = 0, filled = 0;
      for (std::size_t i = 0; i < img.size(); ++i)
        if (f.mask_[i] != '\0') (img[i] == ' ' ? blanks : filled)++;
      const std::string trimmed = rtrim(img);
      if ((f.opts_ & fieldopt::kRequired) && filled == 0) return FieldError::of(kRequired);
      if (f.opts_ & fieldopt::kNoBlanks) {
        // Without literals, trailing blanks are only padding: "AB  " passes and "AB CD" is
        // refused. With literals every input position counts, the last ones too. An empty field
        // passes unless it is required.
        const bool inner = f.literals_ ? blanks > 0 : trimmed.find(' ') != std::string::npos;
        if (inner && filled > 0) return FieldError::of(kNoBlanks);
      }
      // All or nothing: once one position is filled, each of the others must be as well.
      if ((f.opts_ & fieldopt::kNoPartial) && filled > 0 && blanks > 0)
        return FieldError::of(kPartial);
      if (f.check_)
        if (FieldError e = f.check_(img); !e.ok()) return e;
      // A field with literals is stored as its whole image, so each character keeps its place;
      // other text loses its padding.
      const std::string value = f.literals_ ? img : trimmed;
      // set() is called only when the text differs, so passing through a field does not write it.
      if (f.text_->get() != value) f.text_->set(value);
      return {};
    }
    case FieldKind::Number: {
      BcdReal v;
      if (int e = readNumberText(img, f.picture_, f.decimals_, f.numLo_, f.numHi_, v))
        return FieldError::of(e);
      if (f.check_)
        if (FieldError e = f.check_(img); !e.ok()) return e;
      *f.number_ = v;
      return {};
    }
    case FieldKind::Integer: {
      std::int64_t v = 0;
      if (int e = readIntegerText(img, f.width_, f.int_->min, f.int_->max, f.intLo_, f.intHi_, v))
        return FieldError::of(e);
      if (f.check_)
        if (FieldError e = f.check_(img); !e.ok()) return e;
      f.int_->set(v);
      return {};
    }
    case FieldKind::Date: {
      int v[3];  // month, day, year
      bool blank = false, partial = false;
      DayNumber dn = kNoDate;
      if (!readRuns(f.picture_, img, "mdy", v, blank, partial)) return FieldError::of(kBadDate);
      if (!blank) {
        // The parts come in the order of "mdy", hence day v[1] before month v[0]. A picture
        // without a year passes 0.
        dn = dayNumberOf(v[1], v[0], v[2] < 0 ? 0 : v[2]);
        if (dn < 0) return FieldError::of(kBadDate);
        if (f.intLo_ != f.intHi_ && (dn < f.intLo_ || dn > f.intHi_))
          return FieldError::of(kDateRange);
      }
      if (f.check_)
        if (FieldError e = f.check_(img); !e.ok()) return e;
      // A blank date skips the validity and range tests and is stored as kNoDate; the field's own
      // check still sees it.
      f.int_->set(dn);
      return {};
    }
    case FieldKind::Time: {
      int v[3];  // hours, minutes, seconds
      bool blank = false, partial = false;
      TimeOfDay t = kNoTime;
      if (!readRuns(f.picture_, img, "hms", v, blank, partial)) return FieldError::of(kBadTime);
      if (!blank) {
        // Parts the picture lacks count as 0, so "hh:mm" stores the time with 0 seconds.
        const int h = v[0] < 0 ? 0 : v[0], m = v[1] < 0 ? 0 : v[1], s = v[2] < 0 ? 0 : v[2];
        if (h > 23 || m > 59 || s > 59) return FieldError::of(kBadTime);
        t = timeValue(h, m, s);
        if (f.intLo_ != f.intHi_ && (t < f.intLo_ || t > f.intHi_))
          return FieldError::of(kTimeRange);
      }
      if (f.check_)
        if (FieldError e = f.check_(img); !e.ok()) return e;
      f.int_->set(t);
      return {};
    }
  }
  return {};
}

// ---- entering and leaving -------------------------------------------------------------------

// Enters field i (or wherever the enter hooks send the cursor); gives the field entered.
int EntryForm::enterField(int i) {
  // The limit on rounds ends a circle of enter hooks that keep sending the cursor on to each
  // other.
  for (int guard = 0; guard <= fieldCount(); ++guard) {
    if (!enterable(i)) {
      int n = nextEnterable(i, 1);
      if (n < 0) return -1;
      i = n;
    }
    current_ = i;
    ensureVisible(i);
    // One event goes to both hooks, the form's first and then the field's. A target that is the
    // field itself or lies past the last field is ignored.
    FieldEvent ev{*this, i, formcmd::kNone};
    if (enter_) enter_(ev);
    Field& f = field(i);
    if (f.enter_) f.enter_(ev);
    if (ev.target_ >= 0 && ev.target_ != i && ev.target_ < fieldCount()) {
      drawField(i);
      i = ev.target_;
      continue;
    }
    if (!enterable(i)) continue;  // a hook protected it
    // Loaded after the hooks, so a value they put into the storage is the one the operator edits.
    loadEdit(i);
    ensureVisible(i);
    drawField(i);
    return i;
  }
  return current_;
}

// Checks and writes the current field, then runs the leave hooks. False when the cursor
// stays; target is where a hook sent it (-1: nowhere in particular).
bool EntryForm::leaveField(int command, int& target) {
  target = -1;
  Field& f = field(current_);
  if (FieldError e = commit(f); !e.ok()) {
    reportError(e);
    // The refused entry stays to be corrected: the cursor goes back to the field's first
    // position, and the next key typed into a number starts it anew.
    edit_.pos = firstInput();
    edit_.offset = 0;
    edit_.fresh = true;
    drawField(current_);
    return false;
  }
  // The hooks run after the value was written, so they can read it from the storage. Keeping the
  // cursor here does not undo the write; the field is loaded again in case the hook changed it.
  FieldEvent ev{*this, current_, command};
  if (leave_) leave_(ev);
  if (f.leave_) f.leave_(ev);
  if (ev.stay_) {
    redisplay(current_);
    return false;
  }
  target = ev.target_ < fieldCount() ? ev.target_ : -1;
  // Has to come before the redraw, or the field would still be drawn from the edit buffer in the
  // selected colour.
  editing_ = -1;  // the field now shows what it holds
  drawField(current_);
  return true;
}

// ---- running --------------------------------------------------------------------------------

int EntryForm::run(int startField) {
  using namespace formcmd;
  for (const auto& f : fields_)
    if (f->numHi_ < f->numLo_ || f->intHi_ < f->intLo_) {
      // A range whose bounds are the wrong way round is a fault of the form's table.
      reportError(FieldError::of(formerr::kBadRange));
      throw ProgramExit(kExitFatal, formerr::text(formerr::kBadRange));
    }
  // A negative start goes on from where the last run ended, which makes it possible to leave the
  // form for something else and come back to the same field.
  int start = startField >= 0 ? startField : resume_;
  if (start >= fieldCount()) start = 0;
  // Cleared before drawAll(), or a field edited in the former run would be drawn from the old
  // buffer.
  editing_ = -1;
  current_ = start;
  drawAll(false);
  int cur = fieldCount() > 0 ? enterField(start) : -1;

  for (;;) {
    if (cur >= 0) {
      if (!calcMode(field(cur))) scrollToCursor();
      drawField(cur);
      placeCursor();
    }
    const KeyCode key = con_.readKey(settings_.idle);
    int cmd = settings_.commands.lookup(key);

    // Happens when the form has no fields or each one is protected. Enter then counts as done, and
    // neither commit() nor a leave hook is run.
    if (cur < 0) {  // nothing to type into: only the commands that end the form
      if (cmd == kHelp && settings_.help) settings_.help(0);
      if (cmd == kEnterKey) cmd = kDone;
      if (endsForm(cmd)) return cmd;
      continue;
    }

    if (cmd == kNone) {
      const std::uint8_t ch = keyChar(key);
      // Control codes without a command only beep; 127 acts as Backspace even when the table does
      // not bind it.
      if (ch >= 32 && ch != 127)
        typeChar(ch);
      else if (ch == 127)
        editCommand(kBackspace);
      else
        beep();
      continue;
    }
    if (cmd == kHelp) {
      if (settings_.help) settings_.help(field(cur).help_);
      continue;
    }
    if (cmd == kToggleBeep) {
      toggleBeep();
      continue;
    }
    if (cmd == kEsc) {
      // Leave without writing what is typed into this field.
      resume_ = cur;
      // No check and no leave hook runs on this way out. Clearing editing_ makes the redraw show
      // the stored value again.
      editing_ = -1;
      drawField(cur);
      return kEsc;
    }
    // nextEnterable() wraps round, so a result at or before cur means no open field follows: with
    // fields 0 to 4, field 4 protected and the cursor on 3, it gives 0, and Enter ends the form.
    if (cmd == kEnterKey) {
      if (field(cur).kind_ == FieldKind::SubScreen)
        cmd = kSubScreen;
      else if (nextEnterable(cur + 1, 1) <= cur)
        cmd = kDone;  // Enter on the last field
      else
        cmd = kNextField;
    }
    if (endsForm(cmd)) {
      int target;
      // A refused entry or a hook that holds the cursor keeps the form running, even for a command
      // that would end it.
      if (!leaveField(cmd, target)) continue;
      // Where a leave hook sent the cursor is where the next run starts.
      resume_ = target >= 0 ? target : cur;
      return cmd;
    }

    int dest = -1, newTop = topRow_;
    switch (cmd) {
      case kNextField:
        dest = nextEnterable(cur + 1, 1);
        break;
      case kPrevField:
        dest = nextEnterable(cur - 1, -1);
        break;
      case kFieldUp:
        dest = geometric(cur, -1);
        break;
      case kFieldDown:
        dest = geometric(cur, 1);
        break;
      case kFirstField:
        dest = nextEnterable(0, 1);
        break;
      case kLastField:
        dest = nextEnterable(fieldCount() - 1, -1);
        break;
      case kPageUp:
        dest = pageTarget(cur, -1, newTop);
        break;
      case kPageDown:
        dest = pageTarget(cur, 1, newTop);
        break;
      default:
        // Any command that is not a move is an edit of the current field, which stays open; the
        // continue goes on with the key loop.
        editCommand(cmd);
        continue;
    }
    // Tested before leaving, so a move that leads nowhere neither writes the field nor runs its
    // hooks.
    if (dest < 0) continue;  // nowhere to go that way
    int target;
    if (!leaveField(cmd, target)) continue;
    // A hook's target overrides the key's own, and the page is then not turned; enterField()
    // scrolls as far as that field needs.
    if (target >= 0) {
      dest = target;
    } else if (newTop != topRow_) {
      // The page turns only after the field could be left, so a refused entry stays in view.
      topRow_ = newTop;
      drawAll(true);
    }
    // dest may be the same field when it is the only open one; it has then been written and is
    // entered afresh. A result of -1, when hooks have protected every field, is handled at the top
    // of the loop.
    cur = enterField(dest);
  }
}

}  // namespace ferrolin::ui
