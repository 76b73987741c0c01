-- A game module the demo's update replaces: the updated copy.
return { version = 2, text = "hello from the hot update" }
