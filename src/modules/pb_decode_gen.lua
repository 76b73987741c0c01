-- Decoders written for a message type and compiled once: Lua source built from the type's
-- description (pb_gen.c), reading the bytes through the FFI, making each message with one
-- table constructor of its known fields. A decoder gives up (returns nil) on anything it does
-- not cover: malformed bytes, groups, a message field read twice, values the 64-bit option
-- turns into text, nesting past the limit; pb.decode (pb_decode_stub.lua) then runs the C
-- decoder on the same arguments, so every result and every error is the C decoder's.
--
-- Loaded on the first decode that wants a generated decoder; returns build(name), or nothing
-- without the FFI.
local describe, decoders = ...

local okFfi, ffi = pcall(require, "ffi")
if not okFfi or type(ffi) ~= "table" or type(jit) ~= "table" or not ffi.abi("le") then return end

local cast, fstring, setmetatable, type, pcall, load = ffi.cast, ffi.string, setmetatable, type, pcall, loadstring or load
local format, concat, tostring = string.format, table.concat, tostring
local U8 = ffi.typeof("const uint8_t *")

local kMaxDepth = 100          -- as the C decoder's bound
local kMaxLocals = 180         -- of one Lua function (the limit is 200)
local kMaxTypes = 150          -- locals of one chunk
local kWideMessage = 32        -- above this many fields, absent ones get no table slot

-- ---- reading values: helpers the generated code calls ----

local P31, P32 = 2147483648, 4294967296

-- A varint of up to seven bytes at p[i] (i < e): its exact value and the next position; nil
-- when it is longer or runs past e.
local function V(p, i, e)
  local b = p[i]
  if b < 128 then return b, i + 1 end
  local v = b - 128
  i = i + 1 if i >= e then return nil end
  b = p[i] if b < 128 then return v + b * 128, i + 1 end
  v = v + (b - 128) * 128
  i = i + 1 if i >= e then return nil end
  b = p[i] if b < 128 then return v + b * 16384, i + 1 end
  v = v + (b - 128) * 16384
  i = i + 1 if i >= e then return nil end
  b = p[i] if b < 128 then return v + b * 2097152, i + 1 end
  v = v + (b - 128) * 2097152
  i = i + 1 if i >= e then return nil end
  b = p[i] if b < 128 then return v + b * 268435456, i + 1 end
  v = v + (b - 128) * 268435456
  i = i + 1 if i >= e then return nil end
  b = p[i] if b < 128 then return v + b * 34359738368, i + 1 end
  v = v + (b - 128) * 34359738368
  i = i + 1 if i >= e then return nil end
  b = p[i] if b < 128 then return v + b * 4398046511104, i + 1 end
  return nil
end

-- Any varint at p[i] as its low and high 32 bits and the next position; nil when it runs past
-- e or over ten bytes (bits past the 64th are dropped, as the C reader does).
local function V64(p, i, e)
  local v, j = V(p, i, e)
  if v then
    local lo = v % P32
    return lo, (v - lo) / P32, j
  end
  local lo, m = 0, 1
  for _ = 0, 3 do
    if i >= e then return nil end
    local b = p[i]
    i = i + 1
    if b < 128 then return lo + b * m, 0, i end
    lo, m = lo + (b - 128) * m, m * 128
  end
  if i >= e then return nil end
  local b = p[i]
  i = i + 1
  local c = b % 128
  lo = lo + (c % 16) * 268435456
  local hi = (c - c % 16) / 16
  if b < 128 then return lo, hi, i end
  m = 8
  for _ = 5, 8 do
    if i >= e then return nil end
    b = p[i]
    i = i + 1
    hi = hi + (b % 128) * m
    if b < 128 then return lo, hi, i end
    m = m * 128
  end
  if i >= e then return nil end
  b = p[i]
  if b >= 128 then return nil end
  return lo, hi + (b % 2) * P31, i + 1
end

-- 64-bit values from their halves, as the C decoder rounds them (one rounding of the exact value).
local function i64(lo, hi) if hi >= P31 then return (hi - P32) * P32 + lo end return hi * P32 + lo end
local function u64(lo, hi) return hi * P32 + lo end
local function s64(lo, hi) if lo % 2 == 0 then return hi * P31 + lo / 2 end return -(hi * P31 + (lo + 1) / 2) end
-- With the 64-bit options that give text, a value stays a number only within 32 bits.
local function fits(x) if x < -P31 or x > P32 - 1 then return nil end return x end

-- Readers of a multi-byte varint as each field type: value and next position, or nil.
local R = {}
function R.i32(p, i, e)
  local lo, _, j = V64(p, i, e)
  if lo == nil then return nil end
  if lo >= P31 then lo = lo - P32 end
  return lo, j
end
function R.u32(p, i, e)
  local lo, _, j = V64(p, i, e)
  return lo, j
end
function R.s32(p, i, e)
  local lo, _, j = V64(p, i, e)
  if lo == nil then return nil end
  if lo % 2 == 0 then return lo / 2, j end
  return -(lo + 1) / 2, j
end
function R.bool(p, i, e)
  local lo, hi, j = V64(p, i, e)
  if lo == nil then return nil end
  return lo ~= 0 or hi ~= 0, j
end
local function reader64(convert, checked)
  return function(p, i, e)
    local lo, hi, j = V64(p, i, e)
    if lo == nil then return nil end
    local x = convert(lo, hi)
    if checked then x = fits(x) end
    return x, j
  end
end
R.i64n, R.u64n, R.s64n = reader64(i64), reader64(u64), reader64(s64)
R.i64s, R.u64s, R.s64s = reader64(i64, true), reader64(u64, true), reader64(s64, true)

-- Skips one unknown value; nil for groups and anything malformed (left to the C decoder).
local function skip(p, i, e, wire)
  if wire == 0 then
    for _ = 1, 10 do
      if i >= e then return nil end
      local b = p[i]
      i = i + 1
      if b < 128 then return i end
    end
    return nil
  elseif wire == 1 then
    if e - i < 8 then return nil end
    return i + 8
  elseif wire == 5 then
    if e - i < 4 then return nil end
    return i + 4
  elseif wire == 2 then
    if i >= e then return nil end
    local n, j = V(p, i, e)
    if n == nil or n > e - j then return nil end
    return j + n
  end
  return nil
end

local okNew, tnew = pcall(require, "table.new")
-- The NaN lua_pushnumber gives every NaN.
local NAN = ffi.cast("const double *", ffi.new("const uint64_t[1]", 0xfff8000000000000ULL))[0]

local helpers = {
  NAN = NAN,
  tnew = okNew and tnew or function() return {} end,
  V = V, R = R, skip = skip, fstring = fstring, cast = cast, setmetatable = setmetatable,
  fits = fits, i64 = i64, u64 = u64,
  F32 = ffi.typeof("const float *"), F64 = ffi.typeof("const double *"),
  U32 = ffi.typeof("const uint32_t *"), I32 = ffi.typeof("const int32_t *"),
}
local helperNames = { "NAN", "tnew", "V", "R", "skip", "fstring", "cast", "setmetatable", "fits", "i64", "u64", "F32", "F64", "U32", "I32" }

-- ---- writing a decoder ----

local kVarint, k64, kBytes, kGroup, k32 = 0, 1, 2, 3, 5
local wireOf = { [1] = k64, [2] = k32, [3] = kVarint, [4] = kVarint, [5] = kVarint, [6] = k64, [7] = k32,
  [8] = kVarint, [9] = kBytes, [10] = kGroup, [11] = kBytes, [12] = kBytes, [13] = kVarint, [14] = kVarint,
  [15] = k32, [16] = k64, [17] = kVarint, [18] = kVarint }
local packable = { [1] = true, [2] = true, [3] = true, [4] = true, [5] = true, [6] = true, [7] = true,
  [8] = true, [13] = true, [14] = true, [15] = true, [16] = true, [17] = true, [18] = true }
-- varint field types: reader name (64-bit ones by the int64 option) and the one-byte value
local zigzag1 = "b % 2 == 0 and b / 2 or -(b + 1) / 2"
local varints = {
  [5] = { "i32", "b" }, [13] = { "u32", "b" }, [17] = { "s32", zigzag1 }, [8] = { "bool", "b ~= 0" },
  [14] = { "i32", "b" }, [3] = { "i64", "b" }, [4] = { "u64", "b" }, [18] = { "s64", zigzag1 },
}

local Writer = {}
Writer.__index = Writer

local function newWriter(desc, index, int64Text)
  return setmetatable({ desc = desc, index = index, int64Text = int64Text, out = {}, consts = {}, nconst = 0 }, Writer)
end

function Writer:put(...)
  local out = self.out
  for k = 1, select("#", ...) do out[#out + 1] = select(k, ...) end
end

function Writer:const(value)
  self.nconst = self.nconst + 1
  self.consts[self.nconst] = value
  return "KT[" .. self.nconst .. "]"
end

-- A value as source text where it reads back exactly (booleans, plain strings, integers of
-- 32 bits), so compiled code needs no load for it; otherwise a constant of the decoder.
function Writer:literal(value)
  local t = type(value)
  if t == "boolean" then return tostring(value) end
  if t == "string" and #value <= 64 and not value:find("[%c\\\"\128-\255]") then return '"' .. value .. '"' end
  if t == "number" and value == math.floor(value) and value >= -P31 and value < P32 and (value ~= 0 or 1 / value > 0) then
    return format("%d", value)
  end
  return self:const(value)
end

-- Code that reads the length of a length-delimited value into n (bounded by lim).
function Writer:length(lim)
  self:put("if i >= ", lim, " then return end\n",
    "n = p[i]\n",
    "if n < 128 then i = i + 1 else n, i = V(p, i, ", lim, ") if n == nil then return end end\n",
    "if n > ", lim, " - i then return end\n")
end

-- Code that reads one value of field f (not a map) into the variable x, bounded by lim.
function Writer:value(f, x, lim, depth)
  local t = f.type
  local vi = varints[t]
  if vi then
    local reader = vi[1]
    if #reader == 3 and reader:sub(2, 3) == "64" then reader = reader .. (self.int64Text and "s" or "n") end
    local one = vi[2] -- a one-byte value fits any option
    -- one and two bytes inline (any value of two bytes fits every type and option)
    self:put("if i >= ", lim, " then return end\n",
      "do local b = p[i] if b < 128 then ", x, " = ", one, " i = i + 1\n",
      "elseif i + 1 < ", lim, " and p[i + 1] < 128 then b = b - 128 + p[i + 1] * 128 ", x, " = ", one, " i = i + 2\n",
      "else ", x, ", i = R.", reader, "(p, i, ", lim, ") if ", x, " == nil then return end end end\n")
    if t == 14 and f.names then
      local names = self:const(f.names)
      self:put(x, " = ", names, "[", x, "] or ", x, "\n")
    end
  elseif t == 2 then
    -- NaNs by their bits: the FFI would hand one over with its payload, which can read as
    -- another type; the C decoder gives the one NaN every Lua number NaN is
    self:put("if ", lim, " - i < 4 then return end\n",
      "if cast(U32, p + i)[0] % 2147483648 > 2139095040 then ", x, " = NAN else ", x, " = cast(F32, p + i)[0] end i = i + 4\n")
  elseif t == 7 or t == 15 then
    self:put("if ", lim, " - i < 4 then return end\n", x, " = cast(", t == 7 and "U32" or "I32", ", p + i)[0] i = i + 4\n")
  elseif t == 1 then
    self:put("if ", lim, " - i < 8 then return end\n",
      "do local q = cast(U32, p + i) local hi = q[1] % 2147483648\n",
      "if hi > 2146435072 or (hi == 2146435072 and q[0] ~= 0) then ", x, " = NAN else ", x, " = cast(F64, p + i)[0] end end i = i + 8\n")
  elseif t == 6 or t == 16 then
    local conv = t == 6 and "u64" or "i64"
    if self.int64Text then
      self:put("if ", lim, " - i < 8 then return end\n",
        "do local q = cast(U32, p + i) ", x, " = fits(", conv, "(q[0], q[1])) end\n",
        "if ", x, " == nil then return end i = i + 8\n")
    else
      self:put("if ", lim, " - i < 8 then return end\n",
        "do local q = cast(U32, p + i) ", x, " = ", conv, "(q[0], q[1]) end i = i + 8\n")
    end
  elseif t == 9 or t == 12 then
    self:length(lim)
    self:put(x, " = fstring(p + i, n) i = i + n\n")
  elseif t == 11 then
    self:length(lim)
    self:put("if depth >= ", kMaxDepth, " then return end\n",
      x, " = d", self.index[f.ref], "(p, i, i + n, depth + 1) if ", x, " == nil then return end\n",
      "i = i + n\n")
  else
    error("no reader for field type " .. tostring(t))
  end
end

local function tagOf(number, wire) return number * 8 + wire end

-- Code that makes the table of list or map field k when it has none yet; the size a list
-- starts with is a guess (packed runs: their byte count), as the content does not depend on it.
function Writer:newList(k, size)
  local var = "f" .. k
  if self.desc.fields[k].map then return "if " .. var .. " == nil then " .. var .. " = {} end\n" end
  return "if " .. var .. " == nil then " .. var .. " = tnew(" .. (size or "4") .. ", 0) c" .. k .. " = 0 end\n"
end

-- The code for one occurrence of field k in the given form; `ready`: its list or map table
-- exists already.
function Writer:occurrence(k, form, ready)
  local f = self.desc.fields[k]
  local var = "f" .. k
  if form == "map" then
    local entry = self.entries[k]
    local key, value = entry.fields[1], entry.fields[2]
    self:length("e")
    local mk, mv = "k" .. k, "x" .. k
    self:put("if depth >= ", kMaxDepth, " then return end\n",
      "stop = i + n\n",
      ready and "" or self:newList(k),
      mk, " = ", self:literal(key.zero), " ", mv, " = nil\n",
      "while i < stop do\n",
      "local tg = p[i] i = i + 1\n",
      "if tg == ", tagOf(1, wireOf[key.type]), " then\n")
    self:value(key, mk, "stop")
    self:put("elseif tg == ", tagOf(2, wireOf[value.type]), " then\n")
    if value.type == 11 then self:put("if ", mv, " ~= nil then return end\n") end
    self:value(value, mv, "stop")
    self:put("else return end\nend\n")
    if value.type == 11 then
      self:put("if ", mv, " == nil then ", mv, " = d", self.index[value.ref], "(p, stop, stop, depth + 1) end\n")
    else
      self:put("if ", mv, " == nil then ", mv, " = ", self:literal(value.zero), " end\n")
    end
    self:put(var, "[", mk, "] = ", mv, "\n")
  elseif form == "packed" then
    self:length("e")
    local w = wireOf[f.type]
    self:put("stop = i + n\n",
      ready and "" or self:newList(k, w == k32 and "(n - n % 4) / 4" or w == k64 and "(n - n % 8) / 8" or "n < 32 and n or 32"),
      "while i < stop do\n")
    self:value(f, "x" .. k, "stop")
    self:put("c", k, " = c", k, " + 1 ", var, "[c", k, "] = x", k, "\nend\n")
  elseif form == "list" then
    self:put(ready and "" or self:newList(k))
    self:value(f, "x" .. k, "e")
    self:put("c", k, " = c", k, " + 1 ", var, "[c", k, "] = x", k, "\n")
  else
    if f.type == 11 then self:put("if ", var, " ~= nil then return end\n") end
    self:value(f, var, "e")
    if f.oneof then
      self:put("o", self.oneofIndex[f.oneof], " = ", format("%q", f.name), "\n")
      for _, j in ipairs(self.oneofMembers[f.oneof]) do
        if j ~= k then self:put("f", j, " = nil\n") end
      end
    end
  end
end

local readTag = "tag = p[i] if tag < 128 then i = i + 1 else tag, i = V(p, i, e) if tag == nil then return end end\n"

-- The tags field k arrives with, each with its form, the declared form first.
function Writer:forms(k)
  local f = self.desc.fields[k]
  if f.map then return { { tagOf(f.number, kBytes), "map" } } end
  local wire = wireOf[f.type]
  if not f.repeated then return { { tagOf(f.number, wire), "single" } } end
  if not packable[f.type] then return { { tagOf(f.number, wire), "list" } } end
  local list, packed = { tagOf(f.number, wire), "list" }, { tagOf(f.number, kBytes), "packed" }
  if f.packed then return { packed, list } end
  return { list, packed }
end

function Writer:write()
  local desc = self.desc
  local fields = desc.fields
  local n = #fields
  self.oneofIndex, self.oneofMembers, self.oneofNames = {}, {}, {}
  for k, f in ipairs(fields) do
    if f.oneof then
      if not self.oneofIndex[f.oneof] then
        self.oneofNames[#self.oneofNames + 1] = f.oneof
        self.oneofIndex[f.oneof] = #self.oneofNames
        self.oneofMembers[f.oneof] = {}
      end
      local m = self.oneofMembers[f.oneof]
      m[#m + 1] = k
    end
  end
  local known = {}
  for _, f in ipairs(fields) do known[f.number] = true end
  local knownRef = self:const(known)
  -- locals: fields, list counts, oneofs, scratch
  local locals, inits = {}, {}
  for k, f in ipairs(fields) do
    locals[#locals + 1] = "f" .. k
    inits[#inits + 1] = (desc.fill and f.hasDefault) and self:literal(f.zero) or "nil"
    if f.repeated then -- count and scratch value of a list; key and value of a map entry
      locals[#locals + 1] = "c" .. k
      inits[#inits + 1] = "0"
      locals[#locals + 1] = "x" .. k
      inits[#inits + 1] = "nil"
      if f.map then
        locals[#locals + 1] = "k" .. k
        inits[#inits + 1] = "nil"
      end
    end
  end
  for j = 1, #self.oneofNames do
    locals[#locals + 1] = "o" .. j
    inits[#inits + 1] = "nil"
  end
  if #locals > kMaxLocals then error("too many fields for one function") end
  self:put("return function(p, i, e, depth)\n")
  for a = 1, #locals, 50 do
    local names, values = {}, {}
    for b = a, math.min(a + 49, #locals) do
      names[#names + 1] = locals[b]
      values[#values + 1] = inits[b]
    end
    self:put("local ", concat(names, ", "), " = ", concat(values, ", "), "\n")
  end
  self:put("local tag, n, stop\n",
    "if i >= e then goto done end\n", readTag)
  -- fields in number order, as encoders write them: one pass of guards that all hold
  for k = 1, n do
    for _, form in ipairs(self:forms(k)) do
      if form[2] == "list" or form[2] == "map" then
        -- the table is made before the loop, so every turn starts with the same types
        self:put("if tag == ", form[1], " then\n", self:newList(k), "repeat\n")
        self:occurrence(k, form[2], true)
        self:put("if i >= e then goto done end\n", readTag, "until tag ~= ", form[1], "\nend\n")
      else
        self:put("if tag == ", form[1], " then\n")
        self:occurrence(k, form[2])
        self:put("if i >= e then goto done end\n", readTag, "end\n")
      end
    end
  end
  -- anything else: any order, unknown fields skipped
  self:put("while true do\n")
  local first = true
  for k = 1, n do
    for _, form in ipairs(self:forms(k)) do
      self:put(first and "if" or "elseif", " tag == ", form[1], " then\n")
      first = false
      self:occurrence(k, form[2])
    end
  end
  self:put(first and "do\n" or "else\n",
    "local wire = tag % 8 local num = (tag - wire) / 8\n",
    "if num == 0 or num > 536870911 or ", knownRef, "[num] then return end\n",
    "i = skip(p, i, e, wire) if i == nil then return end\n",
    "end\n",
    "if i >= e then break end\n", readTag, "end\n",
    "::done::\n")
  -- the table: one constructor of the known fields
  local entries, later = {}, {}
  for k, f in ipairs(fields) do
    local entry = "[" .. format("%q", f.name) .. "] = f" .. k
    if n <= kWideMessage or (desc.fill and f.hasDefault) then entries[#entries + 1] = entry
    else later[#later + 1] = "if f" .. k .. " ~= nil then t[" .. format("%q", f.name) .. "] = f" .. k .. " end\n" end
  end
  for j, name in ipairs(self.oneofNames) do
    entries[#entries + 1] = "[" .. format("%q", name) .. "] = o" .. j
  end
  self:put("local t = {", concat(entries, ", "), "}\n")
  self:put(unpack(later))
  if desc.meta then self:put("setmetatable(t, ", self:const(desc.meta), ")\n") end
  self:put("return t\nend\n")
  return concat(self.out)
end

-- ---- the types a decoder covers ----

-- Every message type reachable from `root` (map entries inline, not as types), or nil when one
-- of them is outside what generated decoders cover.
local function collect(rootDesc)
  local order, index, entries = {}, {}, {}
  local function visit(desc)
    if index[desc.full] then return true end
    if desc.copy or #order >= kMaxTypes then return false end
    order[#order + 1] = desc
    index[desc.full] = #order
    local names = {}
    for _, f in ipairs(desc.fields) do names[f.name] = true end
    for k, f in ipairs(desc.fields) do
      if f.type == 10 or (f.oneof and names[f.oneof]) then return false end
      if f.type == 11 then
        if not f.ref then return false end
        local sub = describe(f.ref)
        if sub == nil then return false end
        if f.map then
          local value = sub.fields[2]
          if #sub.fields ~= 2 or sub.fields[1].number ~= 1 or value.number ~= 2 or value.type == 10 then return false end
          entries[desc.full .. "\0" .. k] = sub
          if value.type == 11 then
            if not value.ref then return false end
            local vd = describe(value.ref)
            if vd == nil or not visit(vd) then return false end
          end
        elseif not visit(sub) then
          return false
        end
      end
    end
    return true
  end
  if not visit(rootDesc) then return nil end
  return order, index, entries
end

local function compile(rootDesc)
  local order, index, entries = collect(rootDesc)
  if not order then return false end
  local int64Text = rootDesc.int64 ~= 0
  local parts, consts = { "local H, K = ...\n" }, {}
  for _, name in ipairs(helperNames) do parts[#parts + 1] = "local " .. name .. " = H." .. name .. "\n" end
  local decls = {}
  for k = 1, #order do decls[k] = "d" .. k end
  parts[#parts + 1] = "local " .. concat(decls, ", ") .. "\n"
  for k, desc in ipairs(order) do
    local w = newWriter(desc, index, int64Text)
    w.entries = {}
    for j in ipairs(desc.fields) do w.entries[j] = entries[desc.full .. "\0" .. j] end
    local body = w:write()
    consts[k] = w.consts
    parts[#parts + 1] = "do local KT = K[" .. k .. "]\nd" .. k .. " = (function() " .. body .. " end)()\nend\n"
  end
  parts[#parts + 1] = "return d1\n"
  local chunk = load(concat(parts), "=pb decoder " .. rootDesc.full)
  if not chunk then return false end
  local decodeRoot = chunk(helpers, consts)
  return function(s) return decodeRoot(cast(U8, s), 0, #s, 0) end
end

-- The decoder for the type named `name`; false when the C decoder is to do it (cached), nil
-- when there is no such message type (the C decoder raises the error).
local function build(name)
  if type(name) ~= "string" or not jit.status() then return nil end
  local desc = describe(name)
  if desc == nil then return nil end
  local ok, d = pcall(compile, desc)
  if not ok then d = false end
  decoders[name] = d
  return d
end

return build
