-- A game module the demo's update replaces: the shipped copy.
return { version = 1, text = "hello from the shipped scripts" }
