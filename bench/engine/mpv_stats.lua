-- Prints the figures the engine benchmark compares, when mpv unloads the file.
local t0 = mp.get_time()
local first_ms = -1
local first_at = -1
mp.register_event("playback-restart", function()
  if first_ms < 0 then
    first_at = mp.get_time()
    first_ms = (first_at - t0) * 1000
  end
end)
mp.add_hook("on_unload", 50, function()
  local frames = mp.get_property_number("estimated-frame-number", -1)
  local vo_drops = mp.get_property_number("frame-drop-count", 0)
  local dec_drops = mp.get_property_number("decoder-frame-drop-count", 0)
  -- From the first picture to the end: with --untimed, pictures per second = frames / span.
  local span_ms = first_at >= 0 and (mp.get_time() - first_at) * 1000 or -1
  io.stderr:write(string.format("MPVSTATS frames=%d dropped=%d first_picture_ms=%.1f span_ms=%.1f\n",
    frames, vo_drops + dec_drops, first_ms, span_ms))
end)
