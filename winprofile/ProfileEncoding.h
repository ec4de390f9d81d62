// The text encodings of a private-profile file: 8-bit text, or UTF-16 with a
// byte-order mark, which is read and written back in UTF-16. Tested by
// tests/winprofile/ProfileTableTest.cpp.
#pragma once

#include <string>
#include <string_view>

namespace winprofile {

// How a file's bytes hold its text.
enum class Encoding {
  EightBit,  // one byte a character (a UTF-8 mark is part of the text)
  Utf16Le,   // starts with FF FE
  Utf16Be,   // starts with FE FF
};

// The encoding of a file from its first bytes.
Encoding DetectEncoding(std::string_view bytes);

// The text of a file, in the form the line functions work on. For 8-bit
// files this is the bytes unchanged. For UTF-16 files it is the characters
// after the mark in generalised UTF-8 (UTF-8 that also spells a surrogate
// without its pair), so that every ASCII byte is the ASCII character and no
// other byte is ASCII, and a rewrite gives back every unit as it was; an odd
// last byte is kept aside in `oddByte`.
struct ProfileContent {
  Encoding encoding = Encoding::EightBit;
  std::string text;     // the characters, as above
  std::string oddByte;  // UTF-16 only: a last byte without its pair, or empty
};

// Takes the file's bytes over: an 8-bit file's text is its bytes, not a copy.
ProfileContent DecodeFile(std::string bytes);

// The bytes of a file holding `content`, in its encoding and with its mark;
// an 8-bit file's bytes are its text, taken over.
std::string EncodeFile(ProfileContent content);

// A name or value given by a caller (8-bit text: bytes 0-255 are the
// characters U+0000-U+00FF) in the form of `encoding`'s content text.
std::string ToContentText(std::string_view callerText, Encoding encoding);

// Content text of `encoding` for a caller: characters above U+00FF, which 8-bit
// text cannot spell, become one '?' each.
std::string ToCallerText(std::string_view contentText, Encoding encoding);

}  // namespace winprofile
