-- Checks and the protoc peer shared by the native modules' Lua test scripts.
local M = {}

local function show(v, seen)
  if type(v) == "string" then return string.format("%q", v) end
  if type(v) ~= "table" then return tostring(v) end
  seen = seen or {}
  if seen[v] then return "<cycle>" end
  seen[v] = true
  local keys = {}
  for k in pairs(v) do keys[#keys + 1] = k end
  table.sort(keys, function(a, b)
    if type(a) == type(b) and (type(a) == "number" or type(a) == "string") then return a < b end
    return type(a) < type(b)
  end)
  local parts = {}
  for _, k in ipairs(keys) do parts[#parts + 1] = "[" .. show(k) .. "]=" .. show(v[k], seen) end
  seen[v] = nil
  return "{" .. table.concat(parts, ", ") .. "}"
end
M.show = show

local function same(a, b)
  if a ~= a and b ~= b then return true end -- NaN
  if type(a) ~= "table" or type(b) ~= "table" then return a == b end
  for k, v in pairs(a) do if not same(v, b[k]) then return false end end
  for k in pairs(b) do if a[k] == nil then return false end end
  return true
end

-- A list of {name, function} cases and the function that adds one.
function M.cases()
  local list = {}
  return list, function(name, fn) list[#list + 1] = { name, fn } end
end

function M.eq(actual, expected, what)
  if actual ~= expected then
    error(string.format("%s: expected %s, got %s", what or "value", show(expected), show(actual)), 2)
  end
end

function M.same(actual, expected, what)
  if not same(actual, expected) then
    error(string.format("%s:\n  expected %s\n  got      %s", what or "table", show(expected), show(actual)), 2)
  end
end

-- fn(...) must raise an error whose text contains `text`.
function M.fails(text, fn, ...)
  local ok, err = pcall(fn, ...)
  if ok then error("expected an error containing '" .. text .. "', got success", 2) end
  if not tostring(err):find(text, 1, true) then
    error("expected an error containing '" .. text .. "', got: " .. tostring(err), 2)
  end
  return err
end

function M.hex(s)
  return (s:gsub(".", function(c) return string.format("%02X", c:byte()) end))
end

function M.bytes(hex)
  return (hex:gsub("%s+", ""):gsub("..", function(x) return string.char(tonumber(x, 16)) end))
end

local function readFile(path)
  local f = assert(io.open(path, "rb"))
  local data = f:read("*a")
  f:close()
  return data
end
M.readFile = readFile

-- protoc as the peer: descriptor sets, and text format <-> wire bytes.
local protoc = {}
local sets = 0

local function run(args, input)
  local argv = { host.protoc, "-I" .. host.fixtures }
  for _, a in ipairs(args) do argv[#argv + 1] = a end
  local status, out, err = host.run(argv, input)
  if status ~= 0 then
    error("protoc " .. table.concat(args, " ") .. " failed (" .. status .. "): " .. err, 3)
  end
  return out
end

-- The descriptor set of the given .proto files (imports included unless `bare`), and its path.
function protoc.set(files, bare)
  sets = sets + 1
  local path = host.scratch .. "/set" .. sets .. ".pb"
  local args = { "--descriptor_set_out=" .. path }
  if not bare then args[#args + 1] = "--include_imports" end
  for _, f in ipairs(files) do args[#args + 1] = f end
  run(args)
  return readFile(path), path
end

function protoc.encode(file, type, text) return run({ "--encode=" .. type, file }, text) end
function protoc.decode(file, type, bytes) return run({ "--decode=" .. type, file }, bytes) end
M.protoc = protoc

return M
