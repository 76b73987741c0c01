-- The Test module's input feeders and Engine.Input: events apply at the next frame.
local T = {}

local function eq(actual, expected, what)
    if actual ~= expected then
        error((what or "value") .. ": expected " .. tostring(expected) .. ", got " .. tostring(actual), 2)
    end
end

function T.testPressHoldRelease()
    Test.pointerDown(10, 20)
    eq(Engine.Input.GetMouseButton(0), false, "before the frame")
    Test.frame()
    eq(Engine.Input.GetMouseButtonDown(0), true)
    local p = Engine.Input.mousePosition
    eq(p.x .. "," .. p.y .. "," .. p.z, "10,20,0")
    Test.pointerMove(30, 40)
    Test.frame()
    eq(Engine.Input.GetMouseButtonDown(0), false)
    eq(Engine.Input.GetMouseButton(0), true)
    eq(Engine.Input.mousePosition.x, 30)
    Test.pointerUp(30, 40)
    Test.frame()
    eq(Engine.Input.GetMouseButtonUp(0), true)
    eq(Engine.Input.GetMouseButton(1), false, "one button only")
end

function T.testScrollAndText()
    Test.scroll(0, -2)
    Test.text("héllo")
    Test.frame()
    eq(Engine.Input.mouseScrollDelta.y, -2)
    eq(Engine.Input.inputString, "héllo")
    Test.frame()
    eq(Engine.Input.mouseScrollDelta.y, 0)
    eq(Engine.Input.inputString, "")
    eq(Engine.Screen.width .. "x" .. Engine.Screen.height, "1920x1080")
end

return T
