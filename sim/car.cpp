// SPDX-License-Identifier: GPL-3.0-or-later
#include "sim/car.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "sim/random.h"

namespace sim {

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kG = kStandardGravity;

// A front-engined GT racing car of about 450 hp.
constexpr double kMass = 1150.0;                      // kg with driver
constexpr double kPower = 340e3;                      // W at the wheels
constexpr double kDrag = 0.49;                        // N per (m/s)^2: half air density times CdA
constexpr double kRolling = 0.012 * kMass * kG;       // N
constexpr double kEngineBraking = 0.08 * kMass * kG;  // N on a closed throttle
constexpr double kTopSpeed = 82.0;                    // m/s, the rev limiter in sixth
constexpr double kTrackWidth = 1.6;                   // m between left and right wheels
constexpr double kWheelbase = 2.7;                    // m
constexpr double kSteeringRatio = 13.0;   // steering wheel degrees per road wheel degree
constexpr double kBrakeBarPerG = 48.0;    // front line pressure per g of brake force
constexpr double kRearBrakeShare = 0.62;  // rear line pressure over front
// Engine turns per rear wheel turn; the top speed is 8400 rpm in sixth, and the driver shifts
// up early enough that the rear wheels' slip under power stays under the engine's 8500 rpm
// alarm of the shipped channel table.
constexpr std::array kGearRatios = {9.47, 6.92, 5.46, 4.55, 3.92, 3.415};
constexpr double kUpshiftRpm = 8050.0;
constexpr double kDownshiftRpm = 7050.0;   // shift down once the lower gear would run below this
constexpr double kMaxPaceLoss = 0.015;     // a lap is up to 1.5 % off the limit speed
constexpr double kFullTank = 60.0;         // litres
constexpr double kFuelPerMetre = 0.95e-3;  // litres
constexpr double kStintMetres = 52000.0;   // refuelled after this distance

// Grip in g, rising with speed as the downforce grows.
[[nodiscard]] double lateralGrip(double v) {
    return 1.45 + 0.6 * (v / 70.0) * (v / 70.0);
}
[[nodiscard]] double tractionGrip(double v) {
    return 0.85 + 0.3 * (v / 70.0) * (v / 70.0);
}
[[nodiscard]] double brakingGrip(double v) {
    return 1.35 + 0.6 * (v / 70.0) * (v / 70.0);
}
[[nodiscard]] double resistance(double v) {
    return kDrag * v * v + kRolling;
}

// Highest speed at which the lateral grip holds the car on a path of this curvature.
[[nodiscard]] double cornerSpeed(double curvature) {
    const double k = std::fabs(curvature);
    const double speedTerm = kG * 0.6 / (70.0 * 70.0);  // from lateralGrip
    if (k <= speedTerm) return kTopSpeed;
    return std::min(kTopSpeed, std::sqrt(kG * 1.45 / (k - speedTerm)));
}

// Share of a grip left for braking or driving while cornering at `lateral` m/s^2 (friction
// ellipse), never quite zero so that the car can always leave a bend.
[[nodiscard]] double gripLeft(double lateral, double v) {
    const double used = lateral / (lateralGrip(v) * kG);
    return std::max(0.15, std::sqrt(std::max(0.0, 1.0 - used * used)));
}

}  // namespace

double Car::engineRpm(int gear, double wheelSpeed) {
    const int index = std::clamp(gear, 1, kGears) - 1;
    return wheelSpeed / kRearCircumference * 60.0 * kGearRatios[static_cast<std::size_t>(index)];
}

Car::Car(std::uint64_t seed) : m_seed(seed) {
    buildProfile();
}

void Car::buildProfile() {
    const auto& points = m_circuit.points();
    const std::size_t n = points.size();
    const double ds = m_circuit.step();
    std::vector<double> limit(n);
    for (std::size_t i = 0; i < n; ++i) limit[i] = cornerSpeed(points[i].curvature);
    const auto tightest =
        static_cast<std::size_t>(std::min_element(limit.begin(), limit.end()) - limit.begin());

    // Forward from the tightest point: as fast as power and traction allow.
    std::vector<double> v = limit;
    for (std::size_t j = 1; j <= n; ++j) {
        const std::size_t i = (tightest + j) % n;
        const std::size_t p = (tightest + j - 1) % n;
        const double vp = v[p];
        const double lateral = vp * vp * std::fabs(points[p].curvature);
        const double drive = std::min(kPower / std::max(vp, 1.0),
                                      tractionGrip(vp) * kMass * kG * gripLeft(lateral, vp));
        const double a = (drive - resistance(vp)) / kMass;
        v[i] = std::min(limit[i], std::sqrt(std::max(0.0, vp * vp + 2.0 * a * ds)));
    }
    // Backward from it: late enough braking to make every bend.
    for (std::size_t j = 1; j <= n; ++j) {
        const std::size_t i = (tightest + n - j) % n;
        const std::size_t next = (i + 1) % n;
        const double vn = v[next];
        const double lateral = vn * vn * std::fabs(points[next].curvature);
        const double decel = brakingGrip(vn) * kG * gripLeft(lateral, vn) + resistance(vn) / kMass;
        v[i] = std::min(v[i], std::sqrt(vn * vn + 2.0 * decel * ds));
    }
    // A driver does not switch from full throttle to full braking in an instant: soften the
    // profile over about ten metres (three passes of a moving average approach a Gaussian).
    constexpr std::size_t kHalfWidth = 5;
    for (int pass = 0; pass < 3; ++pass) {
        std::vector<double> smoothed(n);
        for (std::size_t i = 0; i < n; ++i) {
            double sum = 0.0;
            for (std::size_t k = 0; k <= 2 * kHalfWidth; ++k)
                sum += v[(i + n + k - kHalfWidth) % n];
            smoothed[i] = sum / static_cast<double>(2 * kHalfWidth + 1);
        }
        v.swap(smoothed);
    }

    m_profile.assign(n, {});
    for (std::size_t i = 0; i < n; ++i) {
        const double before = v[(i + n - 1) % n];
        const double after = v[(i + 1) % n];
        m_profile[i].speed = v[i];
        m_profile[i].acceleration = (after * after - before * before) / (4.0 * ds);  // v dv/ds
    }
    // Gears with the driver's hysteresis; the second time round the lap starts in the gear the
    // first one ended in, so that the pattern repeats.
    int gear = 1;
    for (int round = 0; round < 2; ++round) {
        for (std::size_t i = 0; i < n; ++i) {
            const double speed = v[i];
            while (gear < kGears && engineRpm(gear, speed) > kUpshiftRpm) ++gear;
            while (gear > 1 && engineRpm(gear - 1, speed) < kDownshiftRpm) --gear;
            m_profile[i].gear = gear;
        }
    }
}

double Car::paceOf(int lap) const {
    Random random(Random::mix(m_seed, static_cast<std::uint64_t>(lap)));
    return 1.0 - kMaxPaceLoss * random.uniform();
}

// The lap's speed is the limit profile scaled down by its pace, blended so that the scale is
// exactly 1 on the start line and consecutive laps join without a step in speed.
double Car::lapSpeedFactor(int lap, double distance) const {
    const double w = std::sin(kPi * distance / m_circuit.length());
    return 1.0 + (paceOf(lap) - 1.0) * w * w;
}

void Car::timeLap(int lap) {
    const std::size_t n = m_profile.size();
    const double ds = m_circuit.step();
    m_table.assign(n + 1, 0.0);
    double previous = m_profile[0].speed;  // the factor is 1 on the line
    for (std::size_t i = 0; i < n; ++i) {
        const double distance = static_cast<double>(i + 1) * ds;
        const double next = m_profile[(i + 1) % n].speed * lapSpeedFactor(lap, distance);
        m_table[i + 1] = m_table[i] + 2.0 * ds / (previous + next);
        previous = next;
    }
    m_tableLap = lap;
}

double Car::lapStart(int lap) {
    while (m_lapStarts.size() <= static_cast<std::size_t>(lap)) {
        const int last = static_cast<int>(m_lapStarts.size()) - 1;
        if (m_tableLap != last) timeLap(last);
        m_lapStarts.push_back(m_lapStarts.back() + m_table.back());
    }
    return m_lapStarts[static_cast<std::size_t>(lap)];
}

int Car::lapAt(double seconds) {
    while (m_lapStarts.back() <= seconds) {
        static_cast<void>(lapStart(static_cast<int>(m_lapStarts.size())));
    }
    const auto found = std::upper_bound(m_lapStarts.begin(), m_lapStarts.end(), seconds);
    return std::max(0, static_cast<int>(found - m_lapStarts.begin()) - 1);
}

CarState Car::at(double seconds) {
    CarState state;
    state.time = seconds;
    const int lap = lapAt(seconds);
    if (m_tableLap != lap) timeLap(lap);
    const std::size_t n = m_profile.size();
    const double ds = m_circuit.step();
    const double length = m_circuit.length();

    // Where the car is: the point pair whose times bracket the moment, linear between them.
    const double intoLap = std::max(0.0, seconds - m_lapStarts[static_cast<std::size_t>(lap)]);
    const auto upper = std::upper_bound(m_table.begin(), m_table.end(), intoLap);
    const std::size_t i = std::min<std::size_t>(
        n - 1, static_cast<std::size_t>(std::max<std::ptrdiff_t>(1, upper - m_table.begin()) - 1));
    const double span = m_table[i + 1] - m_table[i];
    const double f = std::clamp(span > 0.0 ? (intoLap - m_table[i]) / span : 0.0, 0.0, 1.0);
    const double distance = (static_cast<double>(i) + f) * ds;
    const ProfilePoint& a = m_profile[i];
    const ProfilePoint& b = m_profile[(i + 1) % n];

    state.lap = lap;
    state.lapTime = intoLap;
    state.lapDistance = distance;
    state.totalDistance = lap * length + distance;
    state.point = m_circuit.at(distance);
    state.position = m_circuit.toGeo(state.point.x, state.point.y);

    // Speed and accelerations: v = factor * v0 gives v dv/ds = factor^2 a0 + v0^2 factor factor'.
    const double pace = paceOf(lap) - 1.0;
    const double w = std::sin(kPi * distance / length);
    const double factor = 1.0 + pace * w * w;
    const double factorSlope = pace * kPi / length * std::sin(2.0 * kPi * distance / length);
    const double baseSpeed = a.speed + f * (b.speed - a.speed);
    const double baseAcceleration = a.acceleration + f * (b.acceleration - a.acceleration);
    const double v = baseSpeed * factor;
    const double along =
        factor * factor * baseAcceleration + baseSpeed * baseSpeed * factor * factorSlope;
    const double leftward = v * v * state.point.curvature;  // the curvature is > 0 to the left
    state.speed = v;
    state.longitudinalG = along / kG;
    state.lateralG = -leftward / kG;

    // Pedals from the force balance along the path.
    const double required = kMass * along + resistance(v);
    if (required >= 0.0) {
        const double available = std::min(kPower / std::max(v, 1.0), tractionGrip(v) * kMass * kG);
        state.throttle = std::clamp(required / available, 0.0, 1.0);
    } else {
        const double brakeForce = std::max(0.0, -required - kEngineBraking);
        state.brakeFront = brakeForce / (kMass * kG) * kBrakeBarPerG;
        state.brakeRear = state.brakeFront * kRearBrakeShare;
    }

    // Wheels: the inside pair runs slower in a bend; the driven rear ones slip a little under
    // power and the front ones a little under braking.
    const double turn = state.point.curvature * kTrackWidth / 2.0;
    const double rearSlip = 1.0 + 0.04 * std::clamp(state.longitudinalG, 0.0, 1.0);
    const double frontSlip = 1.0 - 0.01 * std::clamp(-state.longitudinalG / 2.0, 0.0, 1.0);
    state.wheelSpeed = {v * (1.0 - turn) * frontSlip, v * (1.0 + turn) * frontSlip,
                        v * (1.0 - turn) * rearSlip, v * (1.0 + turn) * rearSlip};
    state.gear = f < 0.5 ? a.gear : b.gear;
    state.rpm = engineRpm(state.gear, (state.wheelSpeed[2] + state.wheelSpeed[3]) / 2.0);

    // Steering: the geometric angle for the curvature plus a little understeer (to the right
    // as the lateral acceleration).
    const double roadWheel =
        -std::atan(kWheelbase * state.point.curvature) * 180.0 / kPi + 0.6 * state.lateralG;
    state.steering = roadWheel * kSteeringRatio;

    // Dampers (mm of a 75 mm potentiometer, 37.5 at rest, more when compressed): downforce
    // squats the car, braking pitches it forward, cornering rolls it onto the outside wheels,
    // and the same bumps come back at the same places every lap (the rear ones a wheelbase
    // later).
    const double squat = 6.0 * (v / 80.0) * (v / 80.0);
    const double pitch = -5.0 * state.longitudinalG;  // front compression under braking
    const double roll = -6.0 * state.lateralG;        // right side compression in a left bend
    const auto bump = [](double s, double phase) {
        return 1.2 * std::sin(2.0 * kPi * s / 23.7 + phase) +
               0.8 * std::sin(2.0 * kPi * s / 7.3 + 2.0 * phase) +
               0.5 * std::sin(2.0 * kPi * s / 3.1 + 3.0 * phase);
    };
    const double rearDistance = distance - kWheelbase;
    state.damper = {37.5 + squat + pitch - roll + bump(distance, 0.0),
                    37.5 + squat + pitch + roll + bump(distance, 1.3),
                    37.5 + squat - 0.8 * pitch - roll + bump(rearDistance, 0.0),
                    37.5 + squat - 0.8 * pitch + roll + bump(rearDistance, 1.3)};

    // Engine and fluids: warming slowly to running temperature, busier on the fast part of
    // the lap.
    const double lapPhase = 2.0 * kPi * distance / length;
    state.waterTemperature =
        86.0 + 6.0 * (1.0 - std::exp(-seconds / 600.0)) + 0.8 * std::sin(lapPhase);
    state.oilTemperature =
        97.0 + 11.0 * (1.0 - std::exp(-seconds / 900.0)) + 0.6 * std::sin(lapPhase + 1.0);
    const double revs = std::clamp(state.rpm / 9000.0, 0.0, 1.1);
    state.oilPressure = 0.8 + 5.2 * std::pow(revs, 1.2) - 0.02 * (state.oilTemperature - 100.0);
    state.fuelPressure = 4.0 + 0.15 * state.throttle;
    // Turbocharged: about 2 bar absolute at full throttle, vacuum on a closed one.
    state.manifoldPressure = 35.0 + 165.0 * std::pow(state.throttle, 0.8);
    // Rich at full load, leaner at part load, and a little lean on overrun (no fuel cut).
    if (state.throttle < 0.02) {
        state.lambda = 1.06;
    } else {
        state.lambda = 0.87 + 0.1 * (1.0 - state.throttle);
    }
    // Exhaust gas hotter under load; the intake air warms with the engine bay and cools with
    // the speed of the air through the intercooler.
    state.exhaustTemperature =
        640.0 + 200.0 * state.throttle + 40.0 * (1.0 - std::exp(-seconds / 300.0));
    state.intakeAirTemperature =
        30.0 + 8.0 * (1.0 - std::exp(-seconds / 600.0)) + 6.0 * (1.0 - std::min(1.0, v / 60.0));
    state.batteryVolts = 13.5 + 0.5 * std::min(1.0, state.rpm / 3000.0) -
                         0.15 * (state.brakeFront > 2.0 ? 1.0 : 0.0);  // brake lights
    state.fuelLitres = kFullTank - kFuelPerMetre * std::fmod(state.totalDistance, kStintMetres);
    return state;
}

}  // namespace sim
