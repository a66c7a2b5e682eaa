// The live line while streaming. On a console it is rewritten in place at every update; into a
// file or a pipe, where a carriage return would pile the updates into one unreadable line, it
// is written as a line of its own once a second.
#pragma once

class ProgressLine {
public:
    ProgressLine();
    // `text` is the whole line, `elapsed_s` the stream's time.
    void Show(const char* text, double elapsed_s);
    // Ends the line on a console, so that what follows starts on a line of its own.
    void End();

private:
    bool _console;
    bool _open = false;
    long _shown_second = -1;
};
