-- Placeholder kept for tools that look for the script tree's entry file.
return true
