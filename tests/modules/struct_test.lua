-- "struct": every format letter in both byte orders against hand-computed bytes, alignment,
-- positions, sizes and the errors for bad formats, values and data.
local T = require "testlib"
local struct = require "struct"
local cases, case = T.cases()

-- fmt, values, the packed bytes (hex). Each row is checked by pack, by unpack and by size.
local rows = {
  { "<b", { -1 }, "FF" }, { ">b", { -128 }, "80" }, { "<b", { 127 }, "7F" },
  { "<B", { 255 }, "FF" }, { ">B", { 0 }, "00" },
  { "<h", { -2 }, "FEFF" }, { ">h", { -2 }, "FFFE" }, { "<h", { -32768 }, "0080" },
  { "<H", { 0x1234 }, "3412" }, { ">H", { 0x1234 }, "1234" }, { ">H", { 65535 }, "FFFF" },
  { "<l", { -2 }, "FEFFFFFFFFFFFFFF" }, { ">l", { -2 }, "FFFFFFFFFFFFFFFE" },
  { "<L", { 1 }, "0100000000000000" }, { ">L", { 2 ^ 40 }, "0000010000000000" },
  { "<i", { 0x01020304 }, "04030201" }, { ">i", { 0x01020304 }, "01020304" }, { ">i", { -1 }, "FFFFFFFF" },
  { "<I", { 4294967295 }, "FFFFFFFF" }, { ">I", { 0x80000000 }, "80000000" },
  { "<i1", { -1 }, "FF" }, { "<i2", { -300 }, "D4FE" }, { "<i3", { -2 }, "FEFFFF" }, { ">i3", { -2 }, "FFFFFE" },
  { ">I3", { 0x010203 }, "010203" }, { "<I3", { 0x010203 }, "030201" },
  { "<i5", { -(2 ^ 39) }, "0000000080" }, { ">I6", { 2 ^ 47 }, "800000000000" }, { "<I7", { 2 ^ 52 }, "00000000000010" },
  { ">I8", { 2 ^ 53 }, "0020000000000000" }, { "<i8", { -(2 ^ 53) }, "000000000000E0FF" },
  { "<i8", { -(2 ^ 63) }, "0000000000000080" },
  { "<T", { 5 }, "0500000000000000" }, { ">T", { 5 }, "0000000000000005" },
  -- Negative zero by division: on 64-bit Arm LuaJIT keeps integral values as integers, so the
  -- literal -0.0 is the integer 0 negated, which is plain 0.
  { "<f", { 1.5 }, "0000C03F" }, { ">f", { 1.5 }, "3FC00000" }, { "<f", { 0 / -1 }, "00000080" },
  { "<f", { 1 / 0 }, "0000807F" },
  { "<d", { -2.25 }, "00000000000002C0" }, { ">d", { -2.25 }, "C002000000000000" },
  { ">d", { 1 / 3 }, "3FD5555555555555" },
  { "s", { "hi" }, "686900" }, { "s", { "" }, "00" },
  { "c3", { "abc" }, "616263" }, { "c", { "z" }, "7A" }, { "B c0", { 3, "abc" }, "03616263" },
  { "<x h", { 1 }, "000100" }, { ">b x h", { 1, 2 }, "01000002" }, { "xx", {}, "0000" },
  { "<h >h <h", { 1, 1, 1 }, "0100" .. "0001" .. "0100" },
  -- alignment: numbers align to min(size, n), strings and padding never
  { "!4 <b i", { 1, 2 }, "01000000" .. "02000000" },
  { "!4 >b h", { 1, 2 }, "01000002" },
  { "! <b h", { 1, 2 }, "01000200" },
  { "!2 <b d", { 1, 1.0 }, "0100" .. "000000000000F03F" },
  { "!8 <b d", { 1, 1.0 }, "01" .. "00000000000000" .. "000000000000F03F" },
  { "! <b T", { 1, 2 }, "0100000000000000" .. "0200000000000000" },
  { "!4 <b c2 i", { 1, "ab", 3 }, "01616200" .. "03000000" },
  { "!4 <b s h", { 1, "x", 2 }, "017800" .. "00" .. "0200" },
  { "!1 <b i", { 1, 2 }, "0102000000" },
  { "!4 <b f", { 1, 1.5 }, "01000000" .. "0000C03F" },
}

local function packed(fmt, values)
  return struct.pack(fmt, unpack(values, 1, table.maxn(values)))
end

case("pack gives the hand-computed bytes", function()
  for _, r in ipairs(rows) do T.eq(T.hex(packed(r[1], r[2])), r[3], "pack " .. r[1]) end
end)

case("unpack gives the values back and the next position", function()
  for _, r in ipairs(rows) do
    local fmt = r[1]
    local out = { struct.unpack(fmt, T.bytes(r[3])) }
    local expected = {}
    for i, v in ipairs(r[2]) do expected[i] = v end
    if fmt:find("c0", 1, true) then table.remove(expected, 1) end -- the count is consumed
    expected[#expected + 1] = #r[3] / 2 + 1
    T.same(out, expected, "unpack " .. fmt)
  end
end)

case("size matches the packed length", function()
  for _, r in ipairs(rows) do
    if not r[1]:find("s", 1, true) and not r[1]:find("c0", 1, true) then
      T.eq(struct.size(r[1]), #r[3] / 2, "size " .. r[1])
    end
  end
  T.eq(struct.size("!4 b h i"), 8)
  T.eq(struct.size("!8 b d"), 16)
  T.eq(struct.size("c10"), 10)
  T.eq(struct.size(""), 0)
end)

case("unsigned letters read the same bytes without sign", function()
  T.eq(struct.unpack("<I3", T.bytes("FEFFFF")), 16777214)
  T.eq(struct.unpack("<i3", T.bytes("FEFFFF")), -2)
  T.eq(struct.unpack(">H", T.bytes("FFFE")), 65534)
  T.eq(struct.unpack("B", "\255"), 255)
  T.eq(struct.unpack("b", "\255"), -1)
  T.eq(struct.unpack(">I8", T.bytes("FFFFFFFFFFFFFFFF")), 2 ^ 64)
end)

case("unpack starts at the given position", function()
  local a, b, nextPos = struct.unpack("<h h", "\1\0\2\0\3\0", 3)
  T.same({ a, b, nextPos }, { 2, 3, 7 })
  T.same({ struct.unpack("s s", "ab\0c\0") }, { "ab", "c", 6 })
  T.same({ struct.unpack("B c0 B", "\3abc\9rest") }, { "abc", 9, 6 })
  T.same({ struct.unpack("!4 b i", T.bytes("01FFFFFF07000000")) }, { 1, 7, 9 })
  T.same({ struct.unpack("", "xy", 3) }, { 3 }) -- no items: only the position
end)

case("bad formats are errors", function()
  T.fails("invalid format option 'y'", struct.pack, "<y", 1)
  T.fails("invalid format option 'q'", struct.unpack, "q", "abc")
  T.fails("invalid format option 'z'", struct.size, "iz")
  T.fails("integral size 9 is out of limits", struct.pack, "i9", 1)
  T.fails("integral size 0 is out of limits", struct.size, "I0")
  T.fails("alignment 3 is not a power of 2", struct.pack, "!3 b", 1)
  T.fails("is not a power of 2", struct.pack, "!4 b i3", 1, 2)
  T.fails("no fixed size", struct.size, "s")
  T.fails("no fixed size", struct.size, "b c0")
end)

case("values that do not fit are errors", function()
  local bad = {
    { "b", 128 }, { "b", -129 }, { "B", -1 }, { "B", 256 }, { "h", 32768 }, { "H", 65536 },
    { "i3", 2 ^ 23 }, { "I3", 2 ^ 24 }, { "i", 2 ^ 31 }, { "I", 2 ^ 32 }, { "I", -1 },
    { "i8", 2 ^ 63 }, { "I8", 2 ^ 64 }, { "I8", -1 }, { "l", 2 ^ 63 }, { "T", -1 }, { "f", 1e39 },
  }
  for _, b in ipairs(bad) do T.fails("value out of range for format", struct.pack, b[1], b[2]) end
  T.fails("integer expected for format 'i'", struct.pack, "i", 1.5)
  T.fails("integer expected for format 'B'", struct.pack, "B", 0 / 0)
  T.fails("number expected", struct.pack, "i")
  T.fails("number expected", struct.pack, "h", {})
  T.fails("string expected", struct.pack, "s", nil)
  T.fails("string shorter than format 'c5'", struct.pack, "c5", "abc")
  T.fails("string contains zeros", struct.pack, "s", "a\0b")
end)

case("short or malformed data is an error", function()
  T.fails("data string too short", struct.unpack, "<i", "\1\2\3")
  T.fails("data string too short", struct.unpack, "b", "")
  T.fails("data string too short", struct.unpack, "d", "1234567")
  T.fails("data string too short", struct.unpack, "c4", "abc")
  T.fails("data string too short", struct.unpack, "B c0", "\5ab")
  T.fails("data string too short", struct.unpack, "!4 b i", "\1\0\0\0\1")
  T.fails("data string too short", struct.unpack, "x", "")
  T.fails("needs a previous size", struct.unpack, "c0", "abc")
  T.fails("needs a previous size", struct.unpack, "s c0", "ab\0cd")
  T.fails("unfinished string in data", struct.unpack, "s", "abc")
  T.fails("initial position out of string", struct.unpack, "b", "a", 3)
  T.fails("initial position out of string", struct.unpack, "b", "a", 0)
end)

return cases
