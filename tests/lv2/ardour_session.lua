-- Ardour, headless (ardour7-lua): the plug-in inserted by its URI on a mono track, three of
-- its parameters set, the session saved, closed and loaded again.
--   ardour7-lua ardour_session.lua <session folder> create|check
-- Prints "ardour session: ok" when every check held (ardour7-lua's exit code says nothing).
local folder, step = arg[1], arg[2]
local uri = "urn:vestran:mirravox"
-- Control indices as Ardour counts them (the input control ports in order): the parameter table.
local set = { [0] = 37.0, [8] = 0.0, [9] = 150.0 }  -- Voice 1 Delay, Direct, Stereo Width
local off = { 20, 21, 22 }                             -- Voice 2..4 Enabled

local function fail(text) print("ardour session: FAILED: " .. text) end

-- Left minus right output level of the track, in dB, once its meter has settled.
local function balance(track, wait)
  sleep(wait)  -- the track's meter falls by about 12 dB a second
  local meter = track:peak_meter()
  local l = meter:meter_level(0, ARDOUR.MeterType.MeterPeak)
  local r = meter:meter_level(1, ARDOUR.MeterType.MeterPeak)
  print(string.format("track output: left %.1f dBFS, right %.1f dBFS", l, r))
  return l - r
end

if step == "create" then
  if not create_session(folder, "doubling", 48000) then return fail("no session") end
  local tracks = Session:new_audio_track(1, 2, nil, 1, "Doubled", ARDOUR.PresentationInfo.max_order,
                                         ARDOUR.TrackMode.Normal, true)
  local track = tracks:front()
  -- A 1 kHz sine at -18 dBFS as the track's signal (Ardour's own Lua generator).
  local gen = ARDOUR.LuaAPI.new_luaproc(Session, "SinGen")
  if gen:isnil() or not track:add_processor_by_index(gen, 0, nil, true) then return fail("no generator") end
  local plugin = ARDOUR.LuaAPI.new_plugin(Session, uri, ARDOUR.PluginType.LV2, "")
  if plugin:isnil() then return fail("plug-in " .. uri .. " not found") end
  if not track:add_processor_by_index(plugin, 1, nil, true) then return fail("plug-in not inserted") end
  local insert = plugin:to_plugininsert()
  -- A mono track: Ardour feeds its one channel to both plug-in inputs.
  local map = insert:input_map(0)
  for c = 0, 1 do
    local from = map:get(ARDOUR.DataType("audio"), c)
    if from ~= 0 then return fail("plug-in input " .. c .. " fed from channel " .. tostring(from)) end
  end
  print("mono track: both plug-in inputs fed from its one channel; plug-in outputs "
        .. insert:output_streams():n_audio())
  for i, v in pairs(set) do ARDOUR.LuaAPI.set_processor_param(plugin, i, v) end
  for _, i in ipairs(off) do ARDOUR.LuaAPI.set_processor_param(plugin, i, 0) end
  -- The plug-in processes: voice 1 alone (panned left, width 150 %) and no direct signal
  -- leave the right channel far below the left, where the mono input alone would be centred.
  if balance(track, 2) < 15 then return fail("the plug-in does not process the track's audio") end
  -- The host's bypass drives the plug-in's enabled port; the plug-in stays active and hands
  -- the input through on both channels.
  insert:enable(false)
  local bypassed = ARDOUR.LuaAPI.get_processor_param(plugin, 10)
  if bypassed ~= 0 or not plugin:active() then return fail("bypass: enabled port " .. bypassed) end
  if math.abs(balance(track, 1.5)) > 1 then return fail("bypassed, the output is not the input") end
  insert:enable(true)
  if ARDOUR.LuaAPI.get_processor_param(plugin, 10) ~= 1 then return fail("enabled port stays 0") end
  if balance(track, 3) < 15 then return fail("processing does not come back after bypass") end
  print("host bypass: enabled port 0, the input on both channels; back on, the doubling again")
  if insert:plugin(0):preset_by_label("Synth - Slow Pad Bloom").uri ~= uri .. "#preset-synth-slow-pad-bloom" then
    return fail("factory preset not listed")
  end
  Session:save_state("", false, false, false, false, false)
  close_session()
  print("ardour session: ok")
elseif step == "check" then
  if not load_session(folder, "doubling") then return fail("session does not load") end
  local track = Session:route_by_name("Doubled")
  if track:isnil() then return fail("no track") end
  local plugin = track:nth_plugin(1)
  if plugin:isnil() or plugin:to_plugininsert():plugin(0):unique_id() ~= uri then
    return fail("plug-in missing after reload")
  end
  local expected = {}
  for i, v in pairs(set) do expected[i] = v end
  for _, i in ipairs(off) do expected[i] = 0.0 end
  for i, v in pairs(expected) do
    local got = ARDOUR.LuaAPI.get_processor_param(plugin, i)
    print(string.format("parameter %d: %s", i, tostring(got)))
    if got ~= v then return fail("parameter " .. i .. " came back as " .. tostring(got)) end
  end
  if balance(track, 2) < 15 then return fail("the reloaded plug-in does not process the track's audio") end
  close_session()
  print("ardour session: ok")
else
  fail("usage: ardour_session.lua <folder> create|check")
end
