#pragma once

class QWidget;

namespace kestravin::tour {

// The account's pages on the world's account, linked (AccountShots.cpp): the
// settings window shows the same account as the account's own shots.
QWidget* linkedFolgasPage();
QWidget* linkedAccountPage();

} // namespace kestravin::tour
