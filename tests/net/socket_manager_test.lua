-- The script side of the socket exchange: callbacks, the receive table, and the send buffer,
-- used exactly as game scripts use them. The C++ driver plays the server and steps frames.
SocketScript = { events = {}, recv = {}, checks = {} }
local S = SocketScript

local function record(e) S.events[#S.events + 1] = e end
local function check(name, ok) S.checks[#S.checks + 1] = name .. "=" .. tostring(ok) end

local function onRecv(n)
  local chars = {}
  for i = 1, n do chars[i] = string.char(S.recv[i]) end
  record("recv:" .. table.concat(chars))
end

function S.start(host, port)
  SocketManager.onConnect = function()
    record("connect")
    local ok1 = pcall(SocketManager.send, 1)
    local ok2 = pcall(SocketManager.send, 257)
    check("badLengthsFail", not ok1 and not ok2)
    local buf = SocketManager.getBufSend()
    buf[1] = string.byte("h")
    buf[2] = string.byte("i")
    SocketManager.send(3)
  end
  SocketManager.onRecv = onRecv
  SocketManager.onDisconnect = function() record("disconnect") end
  SocketManager.setup(S.recv)
  SocketManager.connect(host, port)
end

-- Registry conventions that do not need a peer.
function S.contract()
  local _, err = pcall(SocketManager.connect, "127.0.0.1")
  check("connectOneArgument", err)
  local f = function() end
  SocketManager.onRecv = f
  local first = SocketManager.onRecv
  SocketManager.onRecv = f
  check("sameCallback", first == SocketManager.onRecv)
  SocketManager.onRecv = nil
  check("cleared", SocketManager.onRecv == nil)
  local buf = SocketManager.getBufSend()
  check("bufferLength", buf.Length)
  check("sameBuffer", rawequal(buf, SocketManager.getBufSend()))
  buf[5] = 77
  check("writtenInPlace", SocketManager.getBufSend()[5])
  check("plainClass", SocketManager.New() ~= nil)
  return table.concat(S.checks, ",")
end

function S.trace() return table.concat(S.events, ",") end
