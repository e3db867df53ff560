document.addEventListener("DOMContentLoaded", function () {
    document.getElementById("status").textContent = "Kestrune is ready";
});
