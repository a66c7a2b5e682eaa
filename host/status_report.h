// asiohost --status: what every driver object of the user's session is doing, one line each,
// read from the status they publish; no driver is opened for it.
#pragma once

void PrintStatus();
