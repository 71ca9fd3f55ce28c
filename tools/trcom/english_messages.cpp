// The English message table: our own translations of every numbered text the engine
// shows, for authors who do not read Japanese. Each text takes the same printf arguments,
// in the same order, as the Japanese text of the same number.

#include "tools/trcom/english_messages.h"

#include <iterator>

#include "devsupport/errors.h"

namespace tr::trcom {
namespace {

// One row of the English table: a message number and its text. The pointer refers to a string
// literal, which has static storage, so rows can sit in a constexpr array and be copied out at any
// later time.
struct EnglishText {
  // The number a text is found by. A number listed here replaces the default text of that number;
  // a number not listed keeps its default.
  int number;
  // A printf format in plain ASCII. Its line breaks are real line feeds inside the literal, placed
  // where the shown text should wrap.
  const char* text;
};

// Rows stay in the order written: built-in texts first, then message-file texts. Nothing here
// sorts or indexes them, and english_message_table hands them out in this same order. Numbers that
// show the same words, such as the four 'takes no rectangle' rows, each still need their own row,
// because texts are matched by number.
constexpr EnglishText kEnglish[] = {
    // The header before a message raised by a running script (source name, line).
    {devsupport::kHeaderNumber, "[File]\n%s\n\n[Line]\n%d\n\n[Message]\n\n"},
    // Texts the engine has built in.
    {100010, "Out of memory."},
    {104010, "Could not read the file\n[%s]."},
    {104030, "Not enough memory to read the file\n[%s]."},
    {104060, "The file\n[%s]\ndoes not exist."},
    {104100, "A damaged file was found in a pack file.\n\nPacFile = %s\nFile = %s"},
    {104110, "There are too many folders."},
    {104111, "The folders are nested too deeply."},
    {104120, "The pack file does not match the current pack format.\n\n[%s]"},
    {104130, "At most %d pack files can be used at the same time."},
    {104140, "The pack files hold more than %d files in total."},
    {104150, "The file\n[%s]\nappears twice in the pack files."},
    {106010, "Not enough memory to unpack the file\n[%s]."},
    {190010, "[Debug aid]\n\nThe script ran for %d seconds or more without a WAIT and was stopped.\nPut a WAIT in the loop."},
    {900040, "[Internal error]\n\nThe buffer was too small to unpack the file\n[%s]."},
    {901040, "[Internal error]\n\nCould not open the pack file\n[%s]."},
    // Texts of the message file.
    {100030, "[%s]\nThis file format is not supported.\n[%s]"},
    {100070, "The BMP file is not valid."},
    {100080, "The data position of the BMP file is not valid."},
    {100090, "Compressed 4-bit and 8-bit BMP files are not supported."},
    {100091, "The image is too large.\nWidth and height are at most 8192 pixels."},
    {100092, "Top-down BMP files are not supported."},
    {100200, "Could not prepare to read the PNG file."},
    {100210, "Could not decode the image file."},
    {100215, "The GIF file is not valid."},
    {100220, "PSD files are not supported."},
    {100230, "The group\n[%s]\ndoes not exist."},
    {100240, "No display order was given\nfor the new layer."},
    {100242, "The name\n[%s]\ncontains a space."},
    {100243, "Give both the width and the height\nof the layer."},
    {100244, "Give the width and height of the layer\ntogether with an image file."},
    {100260, "[%s]\nNo text was given for the new item\n[%s]."},
    {100310, "The rule image size does not match.\n\n[%s] %d x %d\n[%s] %d x %d"},
    {101000, "[%s]: the value of [%s], %d, is out of range.\n\nGive a value from %d to %d."},
    {101010, "[%s]: the value of [%s], %d, is out of range.\n\nGive a value of %d or more."},
    {101020, "[%s]: the value of [%s], %d, is out of range.\n\nGive a value from -1 to 0xFFFFFF."},
    {101030, "[%s]: the value of [%s], %d, is out of range.\n\nGive a value from 0 to 0xFFFFFF."},
    {101100, "The array has too many elements.\n\nAt most %d elements are allowed."},
    {101110, "The number of array elements is not valid.\n\nGive 1 or more elements."},
    {101140, "The variable types do not match.\n\nA text was assigned to a number variable,\nor a number to a text variable."},
    {101150, "This system variable\ncannot be assigned."},
    {101210, "[%s]: the value of [%s], %d, is too large.\n\nGive a value of %d or less."},
    {101220, "[%s]: the value of [%s], %d, is negative."},
    {101230, "The layer\n[%s]\ndoes not exist."},
    {101240, "The font number %d is out of range.\n\nThere are at most %d fonts."},
    {101250, "[%s]\nThe layer\n[%s]\ndoes not exist."},
    {101280, "An image cannot be loaded\ninto the layer set [%s]."},
    {101281, "[%s]: the selector [%s]\ntakes no rectangle."},
    {101282, "[%s]: the selector [%s]\ntakes no rectangle."},
    {101283, "[%s]: the selector [%s]\ntakes no rectangle."},
    {101284, "[%s]: the selector [%s]\ntakes no rectangle."},
    {101291, "[%s]\nThe path [%s] ends in \"/\"."},
    {101292, "[%s]\nA file cannot be given\nfor a group that does not exist."},
    {101293, "[%s]\n[%s] is a group.\nName a task."},
    {101295, "To read a layer's colour,\ngive both the X and the Y coordinate."},
    {101296, "[%s]: the selector [%s]\nneeds a result layer."},
    {101297, "[%s]: the selector [%s]\nneeds a result layer."},
    {101298, "[%s]: the selector [%s]\nneeds a result layer."},
    {101300, "[%s] is not used correctly.\n\nThis [%s] has no matching [%s]."},
    {101310, "[%s]: the value of [%s], %d,\ncannot be given for the main screen."},
    {101320, "[%s]\nGive a caption for the new screen."},
    {101330, "[%s]: the value of [%s], %d:\nthe main screen cannot be hidden."},
    {101400, "[%s]\nThe task\n[%s]\ndoes not exist."},
    {101420, "[%s]\nThe SYSTEM task cannot be ended."},
    {101450, "[%s]: [%s]\nThe text is empty."},
    {101510, "No movie file name was given."},
    {101520, "Could not play the movie."},
    {101600, "[%s] is nested too deeply.\n\n[%s] can be nested at most %d deep."},
    {102000, "The message has too many characters."},
    {102030, "The value to show has too many characters."},
    {102040, "Could not create the font."},
    {102050, "The character [%s]\nis not a Shift-JIS character."},
    {102060, "The font\n[%s]\nwas not found."},
    {102100, "[%s]: [%s]\nCould not open the save file\n[%s]."},
    {102110, "[%s]: [%s]\nThe save file does not hold the requested data."},
    {102120, "[%s]\nThe type of the saved data does not match the variable.\n\nThe variable was declared by [%s]."},
    {102130, "[%s]\nThe script file\n[%s]\ndoes not exist."},
    {102140, "[%s]\nCould not create the save file\n[%s].\n\nError number %d\n%s"},
    {102150, "[%s]\nThe save file name\n[%s]\ncannot contain a folder."},
    {102160, "[%s]\nThe save file name\n[%s]\nis too long."},
    {102170, "[%s]: [%s]\nThe data number %d is already in use."},
    {105000, "The compiler version does not match the engine.\n\nCompile the scripts again."},
    {105210, "Could not change the display mode."},
    {107010, "The array index is out of range."},
    {107020, "The number of array indexes is wrong."},
    {108010, "The variable is not declared."},
    {108030, "The save file is not valid."},
    {108040, "The save file version does not match."},
    {108050, "Layer data was to be loaded into a variable."},
    {108070, "The saved data is too large."},
    {108080, "The dimensions of the saved array do not match the variable."},
    {108090, "The size of the saved array does not match the variable."},
    {108100, "Variable data was to be loaded into a layer."},
    {108110, "The saved layer data is not valid."},
    {108120, "There is no LOOP for this LOOPEND."},
    {108180, "The label\n[%s]\ndoes not exist."},
    {108200, "Cannot convert between number and text.\n\nCheck the types of the source and the target."},
    {108210, "This text cannot be turned into a number."},
    {108220, "This is not a text variable."},
    {108230, "The type of the referenced variable does not match."},
    {110010, "Could not start the sound."},
    {110200, "There are too many sound commands."},
    {120010, "The position to cut the text at is out of range."},
    {120020, "More characters are to be cut than remain."},
    {120110, "The position to delete from is out of range."},
    {120120, "More characters are to be deleted than remain."},
    {160010, "A text and a number were used in one calculation."},
    {900000, "[Internal error]\n\nThe data format is not valid."},
    {900010, "[Internal error]\n\nA control code in the message is not valid."},
    {900020, "[Internal error]\n\nThe layer name is empty."},
    {900030, "[Internal error]\n\nThe expression is not valid.\nCompile the scripts again."},
    {900031, "[Internal error]\n\nThe expression is too complex.\n(The calculation stack holds %d values.)"},
    {900032, "[Internal error]\n\nThe expression holds too many texts.\n(At most %d texts.)"},
    {900050, "[Internal error]\n\nUndefined instruction.\nCompile the scripts again."},
    {900070, "[Internal error]\n\nThe variable declarations exceed the number of variables.\nCompile the scripts again."},
    {901000, "[Internal error]\n\nThe window caption is too long.\nA caption has at most 128 bytes."},
    {901020, "[Internal error]\n\nThe settings file is not valid."},
    {901030, "[Internal error]\n\nThe list of script files is not valid.\nCompile the scripts again."},
};

// Indexed directly by the library error number: entry i is the text for error i. Numbers without a
// named error (15, 26, 35) therefore keep an 'Unknown error.' row rather than being left out.
// Dropping any row would shift every later text onto the wrong number. The symbols in the trailing
// comments are the usual C library names for those numbers; the texts themselves are written here,
// not taken from strerror.
constexpr const char* kLibraryErrors[] = {
    "No error.",                                   // 0
    "Operation not permitted.",                    // 1 EPERM
    "No such file or folder.",                     // 2 ENOENT
    "No such process.",                            // 3 ESRCH
    "The function call was interrupted.",          // 4 EINTR
    "Input/output error.",                         // 5 EIO
    "No such device or address.",                  // 6 ENXIO
    "The argument list is too long.",              // 7 E2BIG
    "Executable format error.",                    // 8 ENOEXEC
    "Bad file number.",                            // 9 EBADF
    "No child processes.",                         // 10 ECHILD
    "No more processes can be created.",           // 11 EAGAIN
    "Not enough memory.",                          // 12 ENOMEM
    "Access denied.",                              // 13 EACCES
    "Bad address.",                                // 14 EFAULT
    "Unknown error.",                              // 15
    "Device or resource busy.",                    // 16 EBUSY
    "The file already exists.",                    // 17 EEXIST
    "Link across drives.",                         // 18 EXDEV
    "No such device.",                             // 19 ENODEV
    "Not a folder.",                               // 20 ENOTDIR
    "Is a folder.",                                // 21 EISDIR
    "Invalid argument.",                           // 22 EINVAL
    "Too many files open in the system.",          // 23 ENFILE
    "Too many open files.",                        // 24 EMFILE
    "Inappropriate control for the device.",       // 25 ENOTTY
    "Unknown error.",                              // 26
    "The file is too large.",                      // 27 EFBIG
    "Not enough space left on the disk.",          // 28 ENOSPC
    "Invalid seek.",                               // 29 ESPIPE
    "Read-only file system.",                      // 30 EROFS
    "Too many links.",                             // 31 EMLINK
    "Broken pipe.",                                // 32 EPIPE
    "Argument of a math function out of range.",   // 33 EDOM
    "The result is too large.",                    // 34 ERANGE
    "Unknown error.",                              // 35
    "Resource deadlock avoided.",                  // 36 EDEADLK
};
// Pins the row count at 37, so adding or removing a row breaks the build instead of silently
// moving texts off the numbers 0..36 that english_library_errors promises.
static_assert(std::size(kLibraryErrors) == 37);

}  // namespace

// Builds one (number, text) pair per row, in table order. This is the same shape compile_project
// takes for its message overrides. The vector owns its strings and is independent of the static
// table, so a caller may change or extend it freely.
std::vector<std::pair<int, std::string>> english_message_table() {
  std::vector<std::pair<int, std::string>> out;
  // Each std::string is built from the C string up to its terminating zero. None of the texts
  // contains an embedded zero byte, so none is cut short.
  for (const auto& t : kEnglish) out.emplace_back(t.number, t.text);
  // Returned by value; the vector is moved out, so its strings are not copied a second time.
  return out;
}

// Returns a view of the static array itself, not a copy. The view stays valid for the whole run
// and always holds 37 entries. A caller holding an error number above 36 must range-check it
// before indexing.
std::span<const char* const> english_library_errors() { return kLibraryErrors; }

}  // namespace tr::trcom
