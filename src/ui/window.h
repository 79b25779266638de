// Framed, titled windows drawn into the text screen. A window saves what lies under it when
// it opens and puts it back when it closes; its owner opens and closes it. While it is open
// the text screen's window is its inside, so write() and clrScr() stay within the frame.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ui/console.h"
#include "ui/kit.h"

namespace ferrolin::ui {

class Window {
 public:
  // outer: the frame's corners on the screen. Without a frame (FrameChars{}) the inside is
  // the whole rectangle. The title goes centred on the top frame line in the frame colour.
  Window(Console& con, WindowRect outer, FrameChars frame, std::string title,
         std::uint8_t frameAttr, std::uint8_t bodyAttr);
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;
  // Leaves the screen alone: the owner closes what it opened.
  ~Window() = default;

  // Saves the cells under the window, the screen's window, text attribute and cursor,
  // draws the frame and title and clears the inside. False (nothing done) when the
  // rectangle does not lie on the screen, is too small for its frame, or it is open.
  bool open();
  // Puts back what was under the window and the saved screen state.
  void close();
  bool isOpen() const { return open_; }

  const WindowRect& outer() const { return outer_; }
  WindowRect inner() const;

  // Redraws the frame and the title (after something was drawn over them).
  void drawFrame();
  void setTitle(std::string title);
  // Clears the inside in the body colour.
  void clear();
  // Writes text at a position relative to the inside (1,1 = its top-left), cut at the
  // inside's right edge.
  void writeAt(int col, int row, const std::string& text, std::uint8_t attr);

 private:
  Console& con_;
  WindowRect outer_;
  FrameChars frame_;
  std::string title_;
  std::uint8_t frameAttr_, bodyAttr_;
  bool open_ = false;
  std::vector<Cell> saved_;
  WindowRect savedWindow_;
  std::uint8_t savedAttr_ = 0x07;
  int savedCol_ = 1, savedRow_ = 1;
};

// Saves and restores a rectangle of the screen: the building block of windows and menus.
std::vector<Cell> saveRect(const TextScreen& s, const WindowRect& r);
void restoreRect(TextScreen& s, const WindowRect& r, const std::vector<Cell>& cells);
// Draws a frame with the given characters around r (its outermost cells).
void drawFrameChars(TextScreen& s, const WindowRect& r, const FrameChars& f, std::uint8_t attr);

}  // namespace ferrolin::ui
