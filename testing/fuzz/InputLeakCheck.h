#pragma once
// A leak check after every input of a fuzz harness, which never gives up. libFuzzer's own check
// stops after a thousand inputs that end holding more blocks than they began with but leak none
// it is shown (Qt's parser blocks, left out of the check by QtJsonParserLeaks.cpp, are such), and
// a leak is then reported only at exit, against whatever input ran last. Here an input that ends
// holding more blocks is checked at once; a leak ends the run on that input, which libFuzzer
// keeps (crash-<hash> beside the other artifacts). Every harness runs each input inside one
// (CheckedInput.cpp, added by cmake/QuillonFuzz.cmake).
namespace quillon::fuzz {

class InputLeakCheck
{
public:
    InputLeakCheck();
    ~InputLeakCheck();
    InputLeakCheck(const InputLeakCheck &) = delete;
    InputLeakCheck &operator=(const InputLeakCheck &) = delete;

private:
    long long held_;  // blocks taken less blocks given back when the input began
};

}  // namespace quillon::fuzz
