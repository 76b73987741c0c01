-- RawGraphic, CommonInterface's graphics operations and the engine's graphics surface, through
-- the real registry in a booted client.
local T = {}

local function eq(actual, expected, what)
    if actual ~= expected then
        error((what or "value") .. ": expected " .. tostring(expected) .. ", got " .. tostring(actual), 2)
    end
end
local function fails(fn, part, what)
    local ok, err = pcall(fn)
    if ok then error((what or "call") .. ": expected an error containing '" .. part .. "'", 2) end
    if not string.find(tostring(err), part, 1, true) then
        error((what or "call") .. ": expected an error containing '" .. part .. "', got " .. tostring(err), 2)
    end
end
local function uvText(arr)
    local parts = {}
    for i = 0, arr.Length - 1 do parts[#parts + 1] = arr[i].x .. "," .. arr[i].y end
    return table.concat(parts, " ")
end

local function element()
    local canvas = Engine.GameObject.New("Canvas")
    canvas:AddComponent(Engine.Canvas)
    local go = Engine.GameObject.New("quad")
    go:SetParent(canvas)
    go.position = { x = 160, y = 160, z = 0 }
    go.localScale = { x = 256, y = 256, z = 1 }
    local rt = go:AddComponent(Engine.RectTransform)
    local r = Engine.Rect.New()
    r.x, r.y, r.width, r.height = 32, 32, 256, 256
    rt.rect = r
    return go:AddComponent(RawGraphic), go, rt
end

function T.testRawGraphicFieldsAndIdentity()
    local rg, go = element()
    eq(RawGraphic.New, nil, "no constructor")
    eq(go:GetComponent(RawGraphic) == rg, true, "equality")
    local v = rg.vertices
    eq(v.Length, 4)
    eq(v[0].x .. "," .. v[0].y .. "," .. v[0].z, "-0.5,-0.5,0")
    eq(v[1].x .. "," .. v[1].y, "0.5,0.5")
    eq(uvText(rg.uv), "0,0 1,1 1,0 0,1")
    eq(uvText(rg.mesh.uv), "0,0 1,1 1,0 0,1")
    local tri = rg.mesh.triangles
    eq(tri[0] .. tri[1] .. tri[2] .. tri[3] .. tri[4] .. tri[5], "012103", "triangles")
    eq(rg.texture, nil)
    eq(rg.mainTexture == Engine.Texture2D.whiteTexture, true, "default texture")
    local tex = Engine.Texture2D.New(4, 4)
    rg.texture = tex
    eq(rg.mainTexture == tex, true, "own texture")
    fails(function() rg.mainTexture = tex end, "mainTexture", "read-only")
    Engine.Object.Destroy(tex)
    eq(rg.mainTexture == Engine.Texture2D.whiteTexture, true, "destroyed texture falls back")
end

function T.testUvIsASharedArrayAndReachesTheMeshAtUpdateMesh()
    local rg, go = element()
    local uv = rg.uv
    uv[0] = { x = 1, y = 0 }
    uv[1] = { x = 0, y = 1 }
    eq(uvText(rg.uv), "1,0 0,1 1,0 0,1", "the field sees the change")
    eq(uvText(rg.mesh.uv), "0,0 1,1 1,0 0,1", "not before UpdateMesh")
    rg:UpdateMesh()
    eq(uvText(rg.mesh.uv), "1,0 0,1 1,0 0,1")
    local renderer = go:GetComponent(Engine.CanvasRenderer)
    -- While culled, the pre-render rebuild leaves the coordinates alone.
    rg.uv = { { x = 0.5, y = 0.5 }, { x = 0.5, y = 0.5 }, { x = 0.5, y = 0.5 }, { x = 0.5, y = 0.5 } }
    renderer.cull = true
    rg:Rebuild(3)
    eq(uvText(rg.mesh.uv), "1,0 0,1 1,0 0,1", "culled")
    renderer.cull = false
    rg:Rebuild(3)
    eq(uvText(rg.mesh.uv), "0.5,0.5 0.5,0.5 0.5,0.5 0.5,0.5", "pre-render")
    -- Vertices changed after wake-up stay out of the mesh.
    rg.vertices[0] = { x = 7, y = 7, z = 7 }
    Test.frame()
    eq(rg.mesh.vertices[0].x, -0.5, "vertices")
end

function T.testMissingMeshFailsFromScriptsAndIsLoggedFromThePass()
    local rg = element()
    local m = rg.mesh
    rg.mesh = nil
    fails(function() rg:UpdateMesh() end, "has no mesh")
    fails(function() rg:Rebuild(3) end, "has no mesh")
    rg:Rebuild(1)
    Test.clearErrors()
    Test.frames(3)
    eq(#Test.errors(), 1, "one line from the pass")
    rg.mesh = m
    Engine.Object.Destroy(m)
    eq(rg.mesh, nil, "destroyed mesh")
    fails(function() rg:UpdateMesh() end, "has no mesh")
    rg.uv = nil
    rg.mesh = Engine.Mesh.New()
    fails(function() rg:UpdateMesh() end, "no uv array")
end

function T.testSetUvReadsFourItemsRaw()
    local mesh = Engine.Mesh.New()
    local items = { { x = 0, y = 1 }, { x = 1, y = 1 }, { x = 1, y = 0 }, { x = 0.5, y = 0.25 } }
    CommonInterface.setUV(mesh, items)
    eq(uvText(mesh.uv), "0,1 1,1 1,0 0.5,0.25")
    items[1].x = 9
    local other = Engine.Mesh.New()
    CommonInterface.setUV(other, { { x = 2, y = 2 }, { x = 2, y = 2 }, { x = 2, y = 2 }, { x = 2, y = 2 } })
    eq(uvText(mesh.uv), "0,1 1,1 1,0 0.5,0.25", "the first mesh keeps its copy")
    -- An __index on the table is not consulted.
    local proxy = setmetatable({}, { __index = items })
    fails(function() CommonInterface.setUV(mesh, proxy) end, "Vector2 expected, got nil")
    fails(function() CommonInterface.setUV(mesh, { 1, 2, 3, 4 }) end, "Vector2 expected, got number")
    fails(function() CommonInterface.setUV(nil, items) end, "setUV: the mesh is nil")
    fails(function() CommonInterface.setUV(mesh, nil) end, "setUV: the table is nil")
    fails(function() CommonInterface.setUV(mesh, 5) end, "table expected, got number")
    local gone = Engine.Mesh.New()
    Engine.Object.Destroy(gone)
    fails(function() CommonInterface.setUV(gone, items) end, "setUV: the mesh is nil or destroyed")
    eq(uvText(mesh.uv), "0,1 1,1 1,0 0.5,0.25", "unchanged by the failures")
end

function T.testSetTable()
    local cases = {
        { name = "two bytes", bytes = "\255\000", len = 2, want = "255 0 9 9" },
        { name = "len 0", bytes = "\001\002", len = 0, want = "9 9 9 9" },
        { name = "len -1", bytes = "\001\002", len = -1, want = "9 9 9 9" },
        { name = "past the end", bytes = "\001\002", len = 4, want = "1 2 9 9", err = "index 2 out of range (length 2)" },
        { name = "huge", bytes = "\003", len = 2147483647, want = "3 9 9 9", err = "index 1 out of range (length 1)" },
        { name = "empty string", bytes = "", len = 1, want = "9 9 9 9", err = "index 0 out of range (length 0)" },
    }
    for _, c in ipairs(cases) do
        local t = { 9, 9, 9, 9 }
        local ok, err = pcall(CommonInterface.setTable, t, c.bytes, c.len)
        eq(table.concat(t, " "), c.want, c.name)
        if c.err then
            eq(ok, false, c.name .. " fails")
            eq(string.find(tostring(err), c.err, 1, true) ~= nil, true, c.name .. ": " .. tostring(err))
        else
            eq(ok, true, c.name .. ": " .. tostring(err))
        end
    end
    -- Raw assignment: a __newindex is bypassed.
    local guarded = setmetatable({}, { __newindex = function() error("__newindex called") end })
    CommonInterface.setTable(guarded, "\007\008", 2)
    eq(rawget(guarded, 1) .. "," .. rawget(guarded, 2), "7,8")
    fails(function() CommonInterface.setTable(nil, "\001", 1) end, "setTable: the table is nil")
    fails(function() CommonInterface.setTable({}, nil, 1) end, "setTable: the byte array is nil")
    fails(function() CommonInterface.setTable({}, {}, 1) end, "byte[] expected, got table")
end

function T.testCameraGray()
    local go = Engine.GameObject.New("Main Camera")
    local cam = go:AddComponent(Engine.Camera)
    fails(function() CommonInterface.cameraGray(cam, true) end, "cameraGray: camera 'Main Camera' has no grayscale effect")
    fails(function() CommonInterface.cameraGray(nil, true) end, "cameraGray: the camera is nil")
    local gray = go:AddComponent(Engine.Effects.GrayscaleEffect)
    CommonInterface.cameraGray(cam, false)
    eq(gray.enabled, false)
    CommonInterface.cameraGray(cam, true)
    eq(gray.enabled, true)
    fails(function() CommonInterface.cameraGray(cam, "yes") end, "boolean expected, got string")
    Engine.Object.Destroy(go)
    fails(function() CommonInterface.cameraGray(cam, true) end, "cameraGray: the camera is nil or destroyed")
    eq(type(CommonInterface.New()), "userdata")
    fails(function() CommonInterface.New(1) end, "invalid arguments to ctor method: CommonInterface.New")
end

function T.testEngineGraphicsSurface()
    local t = Engine.Texture2D.New(2, 3)
    eq(t.width .. "x" .. t.height, "2x3")
    t:SetPixel(1, 2, { r = 1, g = 0, b = 0.5 })
    local c = t:GetPixel(1, 2)
    eq(c.r .. "," .. c.g .. "," .. math.floor(c.b * 255 + 0.5) .. "," .. c.a, "1,0,128,1")
    eq(t:GetPixel(9, 9).r, 1, "clamped read")
    fails(function() Engine.Texture2D.New(-1, 2) end, "outside 0..16384")
    local m = Engine.Material.New()
    m:SetFloat("_Cutoff", 0.5)
    eq(m:GetFloat("_Cutoff"), 0.5)
    eq(m:HasProperty("_Other"), false)
    m.mainTexture = t
    eq(m.mainTexture == t, true)
    local mesh = Engine.Mesh.New()
    local verts = { { x = 1, y = 2, z = 3 } }
    mesh.vertices = verts
    verts[1].x = 5
    eq(mesh.vertices[0].x, 1, "copied")
    eq(mesh.vertexCount, 1)
    mesh:Clear()
    eq(mesh.vertexCount, 0)
end

function T.testRenderCallbacks()
    local canvasCalls, cameras = 0, {}
    Engine.Canvas.willRenderCanvases = function() canvasCalls = canvasCalls + 1 end
    local go = Engine.GameObject.New("cam")
    local cam = go:AddComponent(Engine.Camera)
    Engine.Camera.onPreRender = Engine.Camera.CameraCallback(function(c) cameras[#cameras + 1] = c end)
    Test.frames(2)
    eq(canvasCalls, 2, "canvases about to render")
    eq(#cameras, 2, "pre-render")
    eq(cameras[1] == cam, true)
    Engine.Canvas.willRenderCanvases = Engine.Canvas.WillRenderCanvases(function() canvasCalls = canvasCalls + 10 end)
    Test.frame()
    eq(canvasCalls, 12)
    fails(function() Engine.Canvas.willRenderCanvases = System.Action(function() end) end, "expected")
    Engine.Canvas.willRenderCanvases = nil
    Engine.Camera.onPreRender = nil
    Test.frame()
    eq(canvasCalls, 12)
end

return T
