-- SPDX-License-Identifier: GPL-2.0-or-later
-- Run by Ardour's Lua session tool (ardour7-lua) from
-- tests/check_vst3_ardour_presets.sh:
--   ardour7-lua ardour_presets.lua SESSION_DIR NAME EXPECTED_FILE
-- where NAME.vst3 is the bundle.
-- On the None (Dummy) audio backend, whose capture ports carry sine waves, it
-- makes a session with one stereo track monitoring its input, adds the VST 3
-- plug-in to it, and chooses every program Ardour lists for it ("VST3-P"
-- presets) while the engine runs, checking after each that the choice
-- returns, the track's output is not silent and Ardour marks the program as
-- its current preset. Then it moves every setting, chooses every program
-- again in a row and a user preset it saved at the start, with nothing
-- reading the plug-in in between, and checks the same, and that the
-- parameter values Ardour reads from the plug-in are the preset's. (Ardour
-- 7.3 offers a plug-in without an editor no run loop, and holds its lock
-- across every call into it: the plug-in reports nothing from inside those
-- calls, so after a program Ardour keeps the values it read last until it
-- reads them again, as it does when it loads a preset or a state.)
--
-- EXPECTED_FILE holds tab-separated lines written by the shell script from
-- the project's own host:
--   program <index> <name>
--   param <program> <index> <name> <value printed with 6 decimals>
-- A program's parameters are listed even when Ardour lists no program (a
-- plug-in with one program): they are then the values it starts with.
--
-- Every step prints a line before and after it, flushed at once, so that
-- the shell script can tell which step did not return.

local session_dir, plugin_name, expected_file = arg[1], arg[2], arg[3]

local function say(...)
  print("ardour-presets:", ...)
  io.stdout:flush()
end

local function fail(text)
  say("FAIL " .. text)
  error(text)
end

-- The programs and their parameter values, from the project's own host.
local programs = {}
local values = {}
for line in io.lines(expected_file) do
  local fields = {}
  for field in line:gmatch("[^\t]+") do fields[#fields + 1] = field end
  if fields[1] == "program" then
    programs[tonumber(fields[2])] = fields[3]
  elseif fields[1] == "param" then
    local p = tonumber(fields[2])
    values[p] = values[p] or {}
    values[p][#values[p] + 1] = { index = tonumber(fields[3]), name = fields[4], value = fields[5] }
  end
end
if not values[0] then fail("no expected values in " .. expected_file) end

-- Engine and session: no sound card, a sine wave on every capture port.
local backend = AudioEngine:set_backend("None (Dummy)", "", "")
if not backend then fail("Ardour offers no None (Dummy) backend") end
backend:set_device_name("Sine Wave")
if AudioEngine:start(false) ~= 0 then fail("the Dummy backend did not start") end
local session = create_session(session_dir, "programs", 48000)
if not session then fail("no session made in " .. session_dir) end

local track = session:new_audio_track(2, 2, nil, 1, "Programs", -1, ARDOUR.TrackMode.Normal, true):front()
track:monitoring_control():set_value(ARDOUR.MonitorChoice.MonitorInput, PBD.GroupControlDisposition.NoGroup)

local function level(channel)
  return track:peak_meter():meter_level(channel, ARDOUR.MeterType.MeterPeak)
end
local function audible()
  return level(0) > -90 and level(1) > -90
end

-- Waits, letting the engine run, until ready() holds; at most `seconds`.
local function settle(seconds, ready)
  for _ = 1, seconds * 20 do
    if ready() then return true end
    ARDOUR.LuaAPI.usleep(50000)
  end
  return ready()
end

-- The input is connected by Ardour's auto-connect thread, a moment later.
if not settle(5, audible) then fail("the track's input stays silent") end

-- The plug-in Ardour found in the bundle NAME.vst3.
local unique_id
for info in ARDOUR.LuaAPI.list_plugins():iter() do
  if info.type == ARDOUR.PluginType.VST3 and info.path:find("/" .. plugin_name .. ".vst3/", 1, true) then
    unique_id = info.unique_id
  end
end
if not unique_id then fail("Ardour knows no VST 3 plug-in in " .. plugin_name .. ".vst3") end
say("add " .. plugin_name .. " (" .. unique_id .. ")")
local proc = ARDOUR.LuaAPI.new_plugin(session, unique_id, ARDOUR.PluginType.VST3, "")
if proc:isnil() then fail("Ardour could not make the plug-in " .. unique_id) end
if track:add_processor_by_index(proc, 0, nil, true) ~= 0 then fail("the track refused the plug-in") end
local plugin = proc:to_insert():plugin(0)
say("added " .. plugin:name())

-- Ardour lists the effect's parameters first, in their order, under the
-- names they have as the plug-in starts (a name that follows the settings
-- keeps its first text in VST 3), then the bypass.
for _, want in ipairs(values[0]) do
  local label = want.index < plugin:parameter_count() and plugin:parameter_label(want.index) or "(none)"
  if label ~= want.name then
    fail(string.format("Ardour's parameter %d is '%s', the plug-in's '%s'", want.index, label, want.name))
  end
end

-- The values Ardour reads now against one program's; nil when they match.
local function mismatch(program)
  for _, want in ipairs(values[program]) do
    local got = string.format("%.6f", ARDOUR.LuaAPI.get_processor_param(proc, want.index, true))
    if got ~= want.value then
      return string.format("parameter %d '%s' reads %s, the program's value is %s", want.index,
        plugin:parameter_label(want.index), got, want.value)
    end
  end
  return nil
end

-- Lets the engine run and checks what the track plays and, where Ardour
-- reads them (values = true), the values it holds, allowing a few seconds
-- for either to follow. The meter is reset first: its peaks fall slowly
-- from what the previous program played.
local function check(program, what, values)
  track:peak_meter():reset_max()
  ARDOUR.LuaAPI.usleep(100000)
  local ok = settle(3, function() return audible() and (not values or mismatch(program) == nil) end)
  if not ok then
    if not audible() then
      fail(string.format("%s: the output is silent (%.1f dBFS, %.1f dBFS)", what, level(0), level(1)))
    end
    fail(what .. ": " .. (mismatch(program) or "the values came only after the wait"))
  end
  say(string.format("%s: plays at %.1f dBFS, %.1f dBFS%s", what, level(0), level(1),
    values and "; parameters are the program's" or ""))
end

check(0, "as added", true)

-- Ardour's programs, in its preset list.
local presets = {}
for p = 0, 999 do
  local record = plugin:preset_by_uri(string.format("VST3-P:%s:%04d", plugin:unique_id(), p))
  if not record then break end
  presets[#presets + 1] = record
end
local expected_count = 0
for _ in pairs(programs) do expected_count = expected_count + 1 end
if #presets ~= expected_count then
  fail(string.format("Ardour lists %d programs, the plug-in has %d", #presets, expected_count))
end
for p, record in ipairs(presets) do
  if record.label ~= programs[p - 1] then
    fail(string.format("Ardour names program %d '%s', the plug-in '%s'", p - 1, record.label, programs[p - 1]))
  end
end

local function load(record, what)
  say("load " .. what)
  if not plugin:load_preset(record) then fail("Ardour could not load " .. what) end
  say("loaded " .. what)
  if plugin:last_preset().uri ~= record.uri then fail(what .. " is not Ardour's current preset") end
end
local function program(p)
  return presets[p + 1], string.format("program %d '%s'", p, presets[p + 1].label)
end

-- A user preset of the first program's settings ("VST3-S", a .vstpreset
-- file under the temporary HOME).
local saved = plugin:save_preset("Maruvane test")
if not saved or not saved.valid then fail("Ardour could not save a user preset") end
local user = "user preset 'Maruvane test'"
say("saved " .. user .. " as " .. saved.uri)

-- Every program in turn, each checked, the first chosen again at the end
-- so that each choice changes the program.
local order = {}
for p = 1, #presets - 1 do order[#order + 1] = p end
if #presets > 0 then order[#order + 1] = 0 end
for _, p in ipairs(order) do
  local record, what = program(p)
  load(record, what)
  check(p, what, false)
end

-- Then, with nothing reading the plug-in in between, as when automation
-- moves the settings and the user picks one preset after another from the
-- menu with no editor open: every parameter moved to the other end of its
-- range while the engine runs, every program in a row, the user preset.
-- Whatever the plug-in has to tell Ardour meanwhile (the new programs'
-- values, a new latency as Smearfold's FFT size) is still to be told when
-- Ardour loads the next preset.
for _, want in ipairs(values[0]) do
  ARDOUR.LuaAPI.set_processor_param(proc, want.index, tonumber(want.value) < 0.5 and 1 or 0)
end
ARDOUR.LuaAPI.usleep(500000)
for _, p in ipairs(order) do load(program(p)) end
load(saved, user)
check(0, user, true)

say("close")
close_session()
say(string.format("done: %d programs chosen, and a user preset", 2 * #order))
