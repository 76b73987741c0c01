-- The engine's script surface used by the bridges: transforms, camera, physics queries, lazy
-- collider classes, UI event types.
local T = {}

local function eq(actual, expected, what)
    if actual ~= expected then
        error((what or "value") .. ": expected " .. tostring(expected) .. ", got " .. tostring(actual), 2)
    end
end
local function near(a, b, what) if math.abs(a - b) > 1e-4 then eq(a, b, what) end end

function T.testTransformsThroughParents()
    local parent = Engine.GameObject.New("parent")
    parent.position = { x = 1, y = 2, z = 3 }
    parent.localEulerAngles = { x = 0, y = 90, z = 0 }
    parent.localScale = { x = 2, y = 2, z = 2 }
    local child = Engine.GameObject.New("child")
    child:SetParent(parent, false)
    child.localPosition = { x = 1, y = 0, z = 0 }
    local p = child.position
    near(p.x, 1, "x") near(p.y, 2, "y") near(p.z, 1, "z")
    near(child.lossyScale.y, 2, "lossy scale")
    local free = Engine.GameObject.New("free")
    free.position = { x = 5, y = 0, z = 0 }
    free:SetParent(parent) -- keeps its world place
    near(free.position.x, 5, "world kept")
    near(parent:InverseTransformPoint(free.position).x, free.localPosition.x, "inverse")
end

function T.testCameraAndScreen()
    local cam = Engine.GameObject.New("cam")
    cam.position = { x = 0, y = 0, z = -10 }
    local c = cam:AddComponent(Engine.Camera)
    eq(Engine.Camera.main == c, true, "main camera")
    local s = c:WorldToScreenPoint({ x = 1, y = -1, z = 0 })
    eq(s.x .. "," .. s.y .. "," .. s.z, "1068,432,10")
    local w = c:ScreenToWorldPoint({ x = 960 + 54, y = 540, z = 10 })
    near(w.x, 0.5, "back to world")
    eq(Engine.Screen.width, 1920)
end

function T.testPhysicsQueriesAndLazyClasses()
    local wall = Engine.GameObject.New("wall")
    wall.position = { x = 3, y = 0, z = 0 }
    local box = wall:AddComponent(Engine.BoxCollider)
    box.size = { x = 1, y = 4, z = 4 }
    eq(box.size.y, 4)
    local ball = Engine.GameObject.New("ball")
    local sphere = ball:AddComponent(Engine.SphereCollider)
    sphere.radius = 2
    sphere.isTrigger = true
    local body = ball:AddComponent(Engine.Rigidbody)
    body.velocity = { x = 0, y = 1, z = 0 }
    eq(sphere.attachedRigidbody == body, true, "attached body")

    local hit = Engine.Physics.Raycast({ x = 10, y = 0, z = 0 }, { x = -2, y = 0, z = 0 })
    eq(hit.collider == box, true, "nearest from the right is the wall")
    near(hit.distance, 6.5, "distance") near(hit.point.x, 3.5, "point") eq(hit.normal.x, 1, "normal")
    eq(Engine.Physics.Raycast({ x = 10, y = 0, z = 0 }, { x = 1, y = 0, z = 0 }), nil, "nothing behind")
    eq(Engine.Physics.Raycast({ x = 10, y = 0, z = 0 }, { x = -1, y = 0, z = 0 }, 5), nil, "too short")
    eq(Engine.Physics.Raycast({ x = 0, y = 0, z = 0 }, { x = 0, y = 0, z = 0 }), nil, "no direction")
    local all = Engine.Physics.OverlapSphere({ x = 2, y = 0, z = 0 }, 0.6)
    eq(all.Length, 2, "both touch the probe")
    Test.frames(3, 0.02)
    near(ball.position.y, 0.06, "moved by velocity")
end

function T.testUiEventKindsAndRecords()
    local K = Engine.EventSystems.EventTriggerType
    eq(K.PointerEnter .. K.PointerExit .. K.PointerDown .. K.PointerUp .. K.PointerClick .. K.Drag .. K.Drop .. K.Scroll,
        "01234567")
    eq(K.Select, 8)
    eq(K.Cancel, 16)
    local ok = pcall(function() K.PointerDown = 3 end)
    eq(ok, false, "constants are read-only")
    local r = Engine.Rect.New()
    r.x, r.y, r.width, r.height = 10, 10, 5, 5
    eq(r:Contains({ x = 15, y = 12 }), true)
    eq(r:Contains({ x = 16, y = 12 }), false)
end

return T
