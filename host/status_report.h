// asiohost --status: what every driver object of the user's session is doing, one line each,
// read from the status they publish; no driver is opened for it.
#pragma once

// Prints the lines, and one more when a driver object made now would not show (the section
// held by another program, or every slot in use); false then.
bool PrintStatus();
