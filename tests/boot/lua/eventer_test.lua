-- Eventer through the real runtime: filtered pointer callbacks, UI entries, collisions.
-- The camera shows 108 screen pixels per world unit with world (0, 0) at pixel (960, 540).
local T = {}
local Kind = Engine.EventSystems.EventTriggerType

local function eq(actual, expected, what)
    if actual ~= expected then
        error((what or "value") .. ": expected " .. tostring(expected) .. ", got " .. tostring(actual), 2)
    end
end

local function ui()
    Engine.GameObject.New("EventSystem"):AddComponent(Engine.EventSystems.EventSystem)
    local canvas = Engine.GameObject.New("Canvas")
    canvas:AddComponent(Engine.Canvas)
    canvas:AddComponent(Engine.UI.GraphicRaycaster)
    return canvas
end

local function camera()
    local cam = Engine.GameObject.New("Camera")
    cam.position = { x = 0, y = 0, z = -10 }
    cam:AddComponent(Engine.Camera)
end

-- A UI panel in screen pixels.
local function panel(canvas, name, x, y, w, h)
    local p = Engine.GameObject.New(name)
    p:SetParent(canvas)
    local r = Engine.Rect.New()
    r.x, r.y, r.width, r.height = x, y, w, h
    p:AddComponent(Engine.RectTransform).rect = r
    p:AddComponent(Engine.UI.Graphic)
    return p
end

-- A 2-unit box at world (x, 0) with an Eventer recording its pointer callbacks into log.
local function box(name, x, log)
    local go = Engine.GameObject.New(name)
    go.position = { x = x, y = 0, z = 0 }
    go:AddComponent(Engine.BoxCollider).size = { x = 2, y = 2, z = 2 }
    local ev = go:AddComponent(Eventer)
    if log then
        for _, f in ipairs({ "onMouseDown", "onMouseDrag", "onMouseUp", "onMouseClick" }) do
            ev[f] = function(p) table.insert(log, name .. "." .. f .. "(" .. p.x .. "," .. p.y .. "," .. p.z .. ")") end
        end
    end
    return go, ev
end

local function press(x, y) Test.pointerDown(x, y); Test.frame() end
local function release(x, y) Test.pointerUp(x, y); Test.frame() end

function T.testAPressClearOfTheUiGivesDownDragUpAndClick()
    camera()
    panel(ui(), "far panel", 0, 0, 100, 100)
    local log = {}
    box("box", 0, log)
    press(960, 540)
    Test.frame()
    Test.pointerMove(970, 545)
    Test.frame()
    release(970, 545)
    eq(table.concat(log, " "), "box.onMouseDown(960,540,0) box.onMouseDrag(960,540,0) "
        .. "box.onMouseDrag(970,545,0) box.onMouseUp(970,545,0) box.onMouseClick(970,545,0)")
    -- Points off the screen reach no collider, even where the camera's ray would meet one.
    local wide = Engine.GameObject.New("wide")
    wide:AddComponent(Engine.BoxCollider).size = { x = 40, y = 40, z = 1 }
    wide:AddComponent(Eventer).onMouseDown = function() table.insert(log, "wide") end
    for _, p in ipairs({ { -1, 540 }, { 1920, 540 }, { 960, -0.5 }, { 960, 1e9 } }) do
        press(p[1], p[2])
        release(p[1], p[2])
    end
    eq(#log, 5, "callbacks after presses off the screen")
end

function T.testAPressUnderTheUiGivesNoneOfTheFour()
    camera()
    panel(ui(), "over the box", 900, 500, 120, 80)
    local log = {}
    box("box", 0, log)
    press(960, 540)
    Test.frames(2)
    release(960, 540)
    eq(#log, 0, "callbacks")
    -- The part of the box outside the panel still takes presses.
    press(1060, 540)
    release(1060, 540)
    eq(#log, 3, "down, up and click beside the panel")
end

function T.testAReleaseAwayFromTheObjectStillClicks()
    camera()
    ui()
    local log = {}
    box("box", 0, log)
    press(960, 540)
    Test.pointerMove(10, 10)
    Test.frame()
    release(10, 10)
    eq(table.concat(log, " "), "box.onMouseDown(960,540,0) box.onMouseDrag(10,10,0) "
        .. "box.onMouseUp(10,10,0) box.onMouseClick(10,10,0)")
end

function T.testOnMouseUpAloneFollowsTheLastUiTestOfAnyObject()
    camera()
    local canvas = ui()
    panel(canvas, "over a", 600, 500, 100, 80) -- covers part of box a (x from 528 to 744)
    local log = {}
    local _, a = box("a", -3)
    a.onMouseDown = function() table.insert(log, "a.down") end
    local _, b = box("b", 3)
    b.onMouseUp = function() table.insert(log, "b.up") end
    press(650, 540) -- a's test: on the UI
    release(650, 540)
    press(1284, 540) -- b runs no test of its own
    release(1284, 540)
    press(540, 540) -- a's test: clear of the UI
    release(540, 540)
    press(1284, 540)
    release(1284, 540)
    eq(table.concat(log, ","), "a.down,b.up")
end

function T.testAddAppendsEntriesAndRemoveClearsThemButKeepsTheFields()
    camera()
    local canvas = ui()
    local p = panel(canvas, "button", 0, 0, 200, 200)
    local graphic = p:GetComponent(Engine.UI.Graphic)
    local clicks = 0
    local data, pressed
    local listener = function(d)
        clicks = clicks + 1
        data, pressed = d, d.pointerPress
    end
    Eventer.add(graphic, Kind.PointerClick, listener)
    local ev = p:GetComponent(Eventer)
    assert(ev, "add attached an Eventer")
    Eventer.add(ev, Kind.PointerClick, listener)
    eq(p:GetComponent(Eventer) == ev, true, "the same Eventer")
    Eventer.add(graphic, Kind.PointerDown, nil) -- an entry that does nothing
    local down = function() end
    ev.onMouseDown = down
    press(50, 50)
    release(50, 50)
    eq(clicks, 2, "listener ran once per entry")
    eq(data.position.x, 50)
    eq(pressed == p, true, "pointerPress")
    Eventer.remove(graphic)
    press(50, 50)
    release(50, 50)
    eq(clicks, 2, "after remove")
    eq(ev.onMouseDown == ev.onMouseDown, true)
    assert(ev.onMouseDown ~= nil, "fields kept")
    local ok, err = pcall(Eventer.add, graphic, 99, listener)
    eq(ok, false)
    assert(tostring(err):find("EventTriggerType expected, got number", 1, true), err)
    ok, err = pcall(Eventer.add, graphic, "click", listener)
    assert(not ok and tostring(err):find("EventTriggerType expected, got string", 1, true), err)
end

function T.testListenersThatAddOrRemoveMidDispatchRunOnce()
    camera()
    local p = panel(ui(), "button", 0, 0, 200, 200)
    local runs = {}
    local function second() table.insert(runs, "second") end
    Eventer.add(p:GetComponent(Engine.UI.Graphic), Kind.PointerDown, function()
        table.insert(runs, "first")
        Eventer.remove(p:GetComponent(Eventer))
        Eventer.add(p:GetComponent(Eventer), Kind.PointerDown, second)
    end)
    Eventer.add(p:GetComponent(Eventer), Kind.PointerDown, function() table.insert(runs, "cleared") end)
    press(10, 10)
    release(10, 10)
    press(10, 10)
    release(10, 10)
    eq(table.concat(runs, ","), "first,second")
end

function T.testWithoutEventSystemOrCanvasTheTestSaysClearAndTriesAgain()
    camera()
    local log = {}
    box("box", 0, log)
    press(960, 540)
    release(960, 540)
    eq(#log, 3, "down, up, click without a UI")
    local canvas = ui()
    panel(canvas, "cover", 0, 0, 1920, 1080)
    press(960, 540)
    release(960, 540)
    eq(#log, 3, "found the UI on the next test")
    -- A new scene-like swap: the old UI objects go, new ones are found by name.
    Engine.Object.Destroy(canvas)
    Test.frame()
    press(960, 540)
    release(960, 540)
    eq(#log, 6, "canvas gone")
    panel(ui(), "cover again", 0, 0, 1920, 1080)
    press(960, 540)
    release(960, 540)
    eq(#log, 6, "new canvas found")
end

function T.testABodyCrossingAWallGivesExactStepCounts()
    local step = 0
    local log = {}
    local function watch(ev, name)
        ev.onCollisionEnter = function(c) table.insert(log, name .. " enter@" .. step .. " " .. c.gameObject.name) end
        ev.onCollisionStay = function() log[name .. "stay"] = (log[name .. "stay"] or 0) + 1 end
        ev.onCollisionExit = function(c) table.insert(log, name .. " exit@" .. step .. " " .. c.gameObject.name) end
    end
    local wall = Engine.GameObject.New("wall")
    wall:AddComponent(Engine.BoxCollider)
    watch(wall:AddComponent(Eventer), "wall")
    local zone = Engine.GameObject.New("zone")
    zone:AddComponent(Engine.BoxCollider).isTrigger = true
    watch(zone:AddComponent(Eventer), "zone")
    local body = Engine.GameObject.New("body")
    body.position = { x = -2.1, y = 0, z = 0 }
    body:AddComponent(Engine.SphereCollider)
    body:AddComponent(Engine.Rigidbody).velocity = { x = 10, y = 0, z = 0 }
    local ev = body:AddComponent(Eventer)
    watch(ev, "body")
    local record
    ev.onCollisionEnter = function(c)
        record = c
        table.insert(log, "body enter@" .. step .. " " .. c.gameObject.name)
    end
    for i = 1, 20 do
        step = i
        Test.frame(0.02)
    end
    table.sort(log)
    eq(table.concat(log, ","), "body enter@6 wall,body exit@16 wall,wall enter@6 body,wall exit@16 body")
    eq(log.bodystay, 9)
    eq(log.wallstay, 9)
    eq(log.zonestay, nil, "trigger pairs are not forwarded")
    eq(record.relativeVelocity.x, -10)
    eq(record.contacts[0].normal.x, -1)
    eq(record:GetContact(0).normal.x, -1)
    eq(record.collider == wall:GetComponent(Engine.BoxCollider), true, "collider")
    eq(record.rigidbody, nil, "the wall has no body")
end

function T.testCallbacksThatDestroyRaiseOrRemoveEndNothing()
    camera()
    ui()
    local log = {}
    local a, evA = box("a", 0, log)
    evA.onMouseDown = function()
        table.insert(log, "a destroys itself")
        Engine.Object.Destroy(a)
    end
    local _, evB = box("b", 4, log)
    evB.onMouseDown = function() error("b fails") end
    press(960, 540)
    Test.frame()
    release(960, 540)
    eq(table.concat(log, ","), "a destroys itself")
    Test.clearErrors()
    press(1392, 540)
    release(1392, 540)
    local errors = Test.errors()
    eq(errors.Length, 1, "the raise was logged")
    assert(errors[0]:find("b fails", 1, true), errors[0])
    eq(table.concat(log, ","), "a destroys itself,b.onMouseUp(1392,540,0),b.onMouseClick(1392,540,0)")

    -- A collision callback destroying the other body.
    local wall = Engine.GameObject.New("wall")
    wall.position = { x = 0, y = 10, z = 0 }
    wall:AddComponent(Engine.BoxCollider).size = { x = 10, y = 1, z = 1 }
    local hits = 0
    wall:AddComponent(Eventer).onCollisionEnter = function(c)
        hits = hits + 1
        Engine.Object.Destroy(c.gameObject)
    end
    for i = 1, 3 do
        local bomb = Engine.GameObject.New("bomb")
        bomb.position = { x = 3 * (i - 2), y = 10, z = 0 } -- apart, each on the wall
        bomb:AddComponent(Engine.SphereCollider)
        bomb:AddComponent(Engine.Rigidbody)
        bomb:AddComponent(Eventer).onCollisionEnter = function() error("a destroyed body was called") end
    end
    Test.frames(3, 0.02)
    eq(hits, 3)
    eq(Test.errors().Length, 1, "no new errors")
end

function T.testCallbacksThatReplaceThemselvesWhileRunning()
    camera()
    ui()
    local log = {}
    local _, ev = box("box", 0)
    ev.onMouseDrag = function(p)
        table.insert(log, "drag " .. p.x)
        ev.onMouseDrag = function(q)
            table.insert(log, "new drag " .. q.x)
            ev.onMouseDrag = nil
        end
    end
    ev.onMouseUp = function() ev.onMouseUp = nil; ev.onMouseClick = nil; table.insert(log, "up") end
    ev.onMouseClick = function() table.insert(log, "click") end
    press(960, 540)
    Test.frames(3)
    release(960, 540)
    eq(table.concat(log, ","), "drag 960,new drag 960,up")
end

function T.testTenThousandEventsOverAThousandColliders()
    camera()
    ui()
    local downs, ups, clicks = 0, 0, 0
    for i = 0, 999 do
        local go = Engine.GameObject.New("c" .. i)
        -- a 10 x 100 grid of small boxes filling the middle of the screen
        go.position = { x = (i % 100) * 0.15 - 7.5, y = math.floor(i / 100) * 0.5 - 2.5, z = 0 }
        go:AddComponent(Engine.BoxCollider).size = { x = 0.14, y = 0.45, z = 1 }
        local ev = go:AddComponent(Eventer)
        ev.onMouseDown = function() downs = downs + 1 end
        ev.onMouseUp = function() ups = ups + 1 end
        ev.onMouseClick = function() clicks = clicks + 1 end
    end
    local presses = 0
    for f = 1, 100 do
        for k = 1, 50 do -- fifty presses a frame, five thousand downs and ups in all
            local i = (f * 50 + k * 7) % 1000
            local x = 960 + ((i % 100) * 0.15 - 7.5) * 108
            local y = 540 + (math.floor(i / 100) * 0.5 - 2.5) * 108
            Test.pointerDown(x, y)
            Test.pointerUp(x, y)
            presses = presses + 1
        end
        Test.frame()
    end
    eq(downs, presses)
    eq(ups, presses)
    eq(clicks, presses)
end

return T
