// The three screens of "Printed Messages": the mechanics message editor, the customer
// message editor and the copies screen, run one after the other. Each starts from the file
// and saves the whole block when left with End, so what one screen saved is what the next
// one edits; Esc leaves the file as it was. Afterwards the program's own copy of the block
// is read again from the file.
#pragma once

#include "printing/printed_messages.h"
#include "prompts/scrunit.h"
#include "ui/entryform.h"

namespace ferrolin::printing {

// The colours of the three screens in a text mode: the mechanics editor keeps the
// program's entry-form colours (mechanics), the customer editor and the copies screen
// have their own (others).
struct MessageScreenColours {
  ui::FormColours mechanics;
  ui::FormColours others;
};
// forms: the program's entry-form colours in force.
MessageScreenColours messageScreenColours(int textMode, const ui::FormColours& forms);

class MessagesEditor {
 public:
  // forms: the entry-form settings of the program (hot keys, colours, idle, error and help
  // routines); each screen takes a copy. programBlock: the block the printouts read.
  MessagesEditor(prompts::Scrunit& scr, const ui::FormSettings& forms,
                 PrintedMessages& programBlock, PrintedMessagesPlace place = {});

  // The three screens and the final reload of the program's block.
  void printedMessagesFunction();

  // The screens one at a time. Each gives true when it saved the block.
  bool mechanicsMessageEditor();
  bool customerMessageEditor();
  bool copiesScreen();

 private:
  // Runs the form until End or the kit's done (true) or Esc (false).
  static bool runUntilEnded(ui::EntryForm& form);
  ui::FormSettings settingsWith(const ui::FormColours& colours) const;
  void explanationText();
  void load(PrintedMessages& block);

  prompts::Scrunit& scr_;
  const ui::FormSettings& forms_;
  PrintedMessages& programBlock_;
  PrintedMessagesPlace place_;
  // The file as the screen now shown read it: a save finds out from it whether another
  // station saved meanwhile.
  PrintedMessages read_{};
  bool saveUnlessChangedElsewhere(const PrintedMessages& block);
  MessageScreenColours colours_;
};

}  // namespace ferrolin::printing
