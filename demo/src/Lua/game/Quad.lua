-- The demo's custom quad: a RawGraphic on the UI canvas, at the top right of the screen, showing
-- a 4 x 4 texture with red, green, blue and white corners. Halfway through the run the camera
-- switches to grayscale, so a screenshot of the last frame (--screenshot FILE) shows the quad
-- and the panel in grey while the overlay stays in colour.
local Quad = {}

-- Canvas pixels: the quad covers x 1500..1800, y 700..1000 (y up), away from the demo's presses.
local LEFT, BOTTOM, SIZE = 1500, 700, 300

local function texture()
  local t = Engine.Texture2D.New(4, 4)
  for y = 0, 3 do
    for x = 0, 3 do
      t:SetPixel(x, y, { r = x / 3, g = 0.5, b = y / 3, a = 1 })
    end
  end
  t:SetPixel(0, 0, { r = 1, g = 0, b = 0 })
  t:SetPixel(3, 0, { r = 0, g = 1, b = 0 })
  t:SetPixel(0, 3, { r = 0, g = 0, b = 1 })
  t:SetPixel(3, 3, { r = 1, g = 1, b = 1 })
  return t
end

function Quad.init()
  local go = Engine.GameObject.New("Quad")
  go:SetParent(Engine.GameObject.Find("Canvas"))
  go.position = { x = LEFT + SIZE / 2, y = BOTTOM + SIZE / 2, z = 0 }
  go.localScale = { x = SIZE, y = SIZE, z = 1 }
  local rect = Engine.Rect.New()
  rect.x, rect.y, rect.width, rect.height = LEFT, BOTTOM, SIZE, SIZE
  go:AddComponent(Engine.RectTransform).rect = rect
  local rg = go:AddComponent(RawGraphic)
  rg.texture = texture()
  return rg
end

function Quad.gray(on)
  CommonInterface.cameraGray(Engine.Camera.main, on)
  print("demo>>> quad on the canvas; camera gray", on)
end

return Quad
