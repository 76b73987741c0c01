-- The demo's per-frame script work: walkers cross a walled grid, and each frame every walker
-- searches its path to the goal again (breadth first), as a game's units re-plan. It gives
-- the frame profile script time worth looking at.
local Paths = {}

local W, H = 64, 64
local walls = {}
for y = 0, H - 1 do
  for x = 0, W - 1 do
    -- Vertical walls every 8 columns, each with a gap that moves down the grid.
    walls[y * W + x] = (x % 8 == 4) and (y ~= (x * 5) % H) or false
  end
end

local dist, queue = {}, {}

-- Steps from (sx, sy) to (gx, gy), or -1 when walled off.
function Paths.search(sx, sy, gx, gy)
  for i = 0, W * H - 1 do dist[i] = -1 end
  local head, tail = 1, 1
  local start, goal = sy * W + sx, gy * W + gx
  dist[start] = 0
  queue[1] = start
  while head <= tail do
    local c = queue[head]
    head = head + 1
    if c == goal then return dist[c] end
    local x, d = c % W, dist[c] + 1
    if x > 0 and not walls[c - 1] and dist[c - 1] < 0 then dist[c - 1] = d; tail = tail + 1; queue[tail] = c - 1 end
    if x < W - 1 and not walls[c + 1] and dist[c + 1] < 0 then dist[c + 1] = d; tail = tail + 1; queue[tail] = c + 1 end
    if c >= W and not walls[c - W] and dist[c - W] < 0 then dist[c - W] = d; tail = tail + 1; queue[tail] = c - W end
    if c < W * (H - 1) and not walls[c + W] and dist[c + W] < 0 then dist[c + W] = d; tail = tail + 1; queue[tail] = c + W end
  end
  return -1
end

Paths.WALKERS = 8

-- Every walker re-plans on a given frame; each runs down the first column and back, a few
-- rows apart. Returns the total path length.
function Paths.step(frame)
  local total = 0
  for i = 1, Paths.WALKERS do
    local y = (frame + i * 7) % (2 * H - 2)
    if y >= H then y = 2 * H - 2 - y end
    total = total + Paths.search(0, y, W - 1, H - 1 - y)
  end
  return total
end

return Paths
