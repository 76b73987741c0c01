-- The demo's pointer and physics scene: the crate from its template, a listener on the UI
-- panel, and a ball that rolls through the crate.
local Pointer = {}

function Pointer.init()
  require("game.Bind")
  local crate = Engine.Object.Instantiate(Engine.Resources.Load("Demo/Crate"))
  crate.position = { x = 0, y = 0, z = 0 }

  local panel = Engine.GameObject.Find("Panel")
  Eventer.add(panel:GetComponent(Engine.UI.Graphic), Engine.EventSystems.EventTriggerType.PointerClick, function(data)
    print(string.format("demo>>> panel click %d,%d", data.position.x, data.position.y))
  end)

  local ball = Engine.GameObject.New("Ball")
  ball.position = { x = -6, y = 1, z = 0 }
  ball:AddComponent(Engine.SphereCollider)
  ball:AddComponent(Engine.Rigidbody).velocity = { x = 7, y = 0, z = 0 }
end

return Pointer
