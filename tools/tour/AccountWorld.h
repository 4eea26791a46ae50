#pragma once

class QWidget;

namespace kestravin::tour {

// The account's pages on the world's account, linked (AccountShots.cpp): the
// settings window shows the same account as the account's own shots.
QWidget* linkedFolgasPage();
QWidget* linkedAccountPage();
// The account page with no account linked, on the world's computer.
QWidget* signedOutAccountPage();

// Ends what the account's shots keep between them (a link under way, its
// network), while the application still runs: at exit the network's thread
// and its replies could no longer be deleted.
void endAccountTour();

} // namespace kestravin::tour
